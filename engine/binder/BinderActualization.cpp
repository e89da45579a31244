/*
 * Turns the solver's decision into binding statuses on the records and a list of relationships to
 * create. Discarded option tables are handled first, because sacrificing an online resource means
 * something still has to stop, and that result decides whether the remaining tables are bound now
 * or only wait. Groups follow the same result. Relationships are created only for resources that
 * end up bound through the normal or waiting path, and they collect in bp->act_rels, which the
 * engine side walks afterwards.
 */
#include "engine/binder/BinderActualization.h"

#include "engine/binder/BinderDecisions.h"
#include "engine/binder/BinderEngine.h"
#include "engine/binder/BinderMemory.h"
#include "engine/binder/BinderTrace.h"

namespace zelbind {

namespace {

bool has(long state, long flags) { return (state & flags) != 0; }
bool uncontrollable(const resource_structure *r) { return r->nature & NATURE_UNCONTROLLABLE; }

void trace_option(const option_data *od, const char *how) {
  btrace("      ...", od->resource->name, how, od->location->name, "...");
}

void trace_bind(const option_data *od, const char *why) {
  btrace("      ...bind ", od->resource->name, " to ", od->location->name, why);
}

// The group's observed status as the engine has it now.
long engine_observed_status(const resource_structure *group) {
  // The engine is asked first because the record may hold a replaced value: fill_bind_record can
  // turn it into STARTING or STAND_BY. Without an engine or resource the record's value has to do.
  if (binderEngine() && group->resZEL) return binderEngine()->getVariable(group->resZEL, var::ObservedStatus);
  return group->observed_status;
}

// Compares whole values rather than masks. Stopping and problem states count as up, since the
// group is not down yet.
bool is_up(long observed) {
  return observed == OBSERVED_STARTING || observed == OBSERVED_AVAILABLE || observed == OBSERVED_DEGRADED ||
         observed == OBSERVED_PROBLEM || observed == OBSERVED_STOPPING || observed == OBSERVED_WAS_AVAILABLE;
}

void set_group_status(resource_structure *group, const char *word, long status) {
  btrace("      ...group ", group->name, word);
  group->binding_status = status;
}

// Maps a bind relationship to the plain kind created once its ends are chosen, with the trace text
// for each direction.
struct ActualizedKind {
  long bind_kind;
  long created_kind;
  const char *to_text;
  const char *from_text;
};
constexpr ActualizedKind ACTUALIZED_KINDS[] = {
    {REL_BIND_DEPENDS_ON, REL_DEPENDS_ON, "         ...create DependsOn to ", "         ...create DependsOn from "},
    {REL_BIND_STARTS_AFTER, REL_STARTS_AFTER, "         ...create StartsAfter to ", "         ...create StartsAfter from "},
    {REL_BIND_HAS_MEMBER, REL_HAS_MEMBER, "         ...create HasMember to ", "         ...create HasMember from "},
    {REL_BIND_STOPS_AFTER, REL_STOPS_AFTER, "         ...create StopsAfter to ", "         ...create StopsAfter from "},
    {REL_BIND_FORCE_DOWN, REL_FORCE_DOWN, "         ...create ForceDown to ", "         ...create ForceDown from "}};

// Null means that the kind is not actualized, and callers skip the relationship.
const ActualizedKind *actualized_kind(long reltype) {
  for (const ActualizedKind &k : ACTUALIZED_KINDS)
    if (k.bind_kind == reltype) return &k;
  return nullptr;
}

// Creates the relationship once per run: the member chosen for a selector is reached from
// both ends when the two ends are solved in different binding subgroups, and a second copy
// would count its user twice.
void create_actualized(binding_problem *bp, resource_structure *from, resource_structure *to, long reltype) {
  // Only relationships created in this run are compared; one of the same kind read from the engine
  // does not prevent the creation.
  for (const relationship *rel = from->rels_out; rel; rel = rel->next_out)
    if (rel->actualized && rel->supporting == to && rel->reltype == reltype) return;
  relationship *rel = add_rel(from, to, reltype, COND_NONE);
  // When no record can be had, the relationship is left out and the run goes on.
  if (!rel) return;
  rel->actualized = 1;
  rel->next_act = bp->act_rels;
  bp->act_rels = rel;
}

}  // namespace

// Returns 0 only without a problem. A failed solve still sets statuses, through actualize_failure,
// and returns 1.
int actualize(binding_problem *bp, int solved) {
  if (!bp) return 0;
  btrace(solved == 1 ? "Actualizing Solution..." : "Actualizing Failure...");
  drop_bound_set(bp);
  int stopping = 0;
  for (option_table *ot = bp->discard; ot; ot = ot->next) {
    btrace("   ...resource ", ot->resource->name, "...");
    // One online resource to be sacrificed in any discarded table is enough to make all remaining
    // tables wait.
    if (solved) stopping |= actualize_sacrifice(bp, ot);
    else actualize_failure(bp, ot);
  }
  actualize_Groups(bp, solved, stopping);
  btrace(stopping ? "Actualizing STOPPING..." : "Actualizing WAITING...");
  for (option_table *ot = bp->opt; ot; ot = ot->next) {
    btrace("   ...resource ", ot->resource->name, "...");
    if (!solved) actualize_failure(bp, ot);
    else if (stopping == 1) actualize_wait(bp, ot);
    else actualize_binding(bp, ot);
  }
  return 1;
}

// Used when nothing has to stop first. Options that were neither chosen nor prebound become
// unwanted, apart from the two exceptions further down.
void actualize_binding(binding_problem *bp, option_table *ot) {
  for (option_data *od = ot->options; od; od = od->next) {
    resource_structure *x = od->resource;
    const bool online = has(od->option_state, OPT_ONLINE);
    if (has(od->option_state, OPT_BIND_HERE | OPT_PREBOUND)) {
      // An uncontrollable resource cannot be started by the binder's decision, so being chosen
      // while offline makes it unbindable.
      if (!uncontrollable(x) || online) {
        x->binding_status = BINDING_BOUND;
        trace_bind(od, "...");
        actualize_relationships(bp, ot, od);
      } else {
        x->binding_status = BINDING_UNBINDABLE;
        btrace("      ...unbindable ", x->name, " to ", od->location->name, " (uncontrollable and offline)...");
      }
    } else if (online && uncontrollable(x)) {
      // It is running and cannot be stopped, so it stays bound although it was not chosen; no
      // relationships are created for it.
      x->binding_status = BINDING_BOUND;
      // Members of a hot-standby equivalency stay bound even when another member was chosen, again
      // without relationships.
      trace_bind(od, " (uncontrollable and online)...");
    } else if ((ot->resource->nature & NATURE_EQUIVALENCY) && has(ot->resource->selPol, SELPOL_HOT_STANDBY)) {
      x->binding_status = BINDING_BOUND;
      trace_bind(od, " (hotstandby equivalency resource)...");
    } else {
      x->binding_status = BINDING_UNWANTED;
      trace_option(od, " unwanted on ");
    }
  }
}

// Only what is already online is bound with its relationships. The rest waits for a later pass,
// when the sacrificed resources no longer hold their place.
void actualize_wait(binding_problem *bp, option_table *ot) {
  for (option_data *od = ot->options; od; od = od->next) {
    if (has(od->option_state, OPT_ONLINE)) {
      od->resource->binding_status = BINDING_BOUND;
      trace_option(od, " online on ");
      trace_bind(od, "...");
      actualize_relationships(bp, ot, od);
    } else if (has(od->option_state, OPT_PREBOUND)) {
      // The status is left alone: a prebound resource keeps the binding it came with.
      trace_option(od, " prebound to ");
    } else {
      od->resource->binding_status = BINDING_WAITING;
      trace_option(od, " waiting on ");
    }
  }
}

// Prebound resources keep their status and running uncontrollable ones are bound; everything else
// becomes unbindable, including controllable resources that are online.
void actualize_failure(binding_problem *, option_table *ot) {
  for (option_data *od = ot->options; od; od = od->next) {
    if (has(od->option_state, OPT_PREBOUND)) {
      trace_option(od, " prebound to ");
    } else if (has(od->option_state, OPT_ONLINE) && uncontrollable(od->resource)) {
      od->resource->binding_status = BINDING_BOUND;
      trace_bind(od, " (uncontrollable and online)...");
    } else {
      od->resource->binding_status = BINDING_UNBINDABLE;
      trace_option(od, " unbindable on ");
    }
  }
}

// Returns 1 when at least one controllable resource is online and must be stopped. An offline
// resource is sacrificed at once, and an uncontrollable online one stays bound without holding up
// the others.
int actualize_sacrifice(binding_problem *, option_table *ot) {
  int stopping = 0;
  for (option_data *od = ot->options; od; od = od->next) {
    resource_structure *x = od->resource;
    if (!has(od->option_state, OPT_ONLINE)) {
      x->binding_status = BINDING_SACRIFICED;
      trace_option(od, " sacrificed on ");
    } else if (!uncontrollable(x)) {
      x->binding_status = BINDING_SACRIFICAL;
      trace_option(od, " sacrifical on ");
      stopping = 1;
    } else {
      x->binding_status = BINDING_BOUND;
      btrace("      ...", x->name, " cannot be sacrificed on ", od->location->name, "; Uncontrollable...");
    }
  }
  return stopping;
}

void actualize_Groups(binding_problem *bp, int solved, int stopping) {
  btrace("  ...actualizing groups...");
  for (group_data *gd = bp->groups; gd; gd = gd->next) {
    resource_structure *g = gd->group;
    // When something is stopping, a group that is already up is still bound; only a group that is
    // down waits.
    if (!solved) g->binding_status = BINDING_UNBINDABLE;
    else if (!stopping || is_up(engine_observed_status(g))) set_group_status(g, " bound.", BINDING_BOUND);
    else set_group_status(g, " waiting.", BINDING_WAITING);
  }
  for (group_data *gd = bp->gdiscard; gd; gd = gd->next) {
    resource_structure *g = gd->group;
    // A discarded group that is up becomes sacrificial after a successful solve; after a failed
    // one its status stays untouched.
    if (is_up(engine_observed_status(g))) {
      if (solved) set_group_status(g, " sacrifical.", BINDING_SACRIFICAL);
    } else if (!solved) {
      set_group_status(g, " unbindable.", BINDING_UNBINDABLE);
    } else {
      set_group_status(g, " sacrificed.", BINDING_SACRIFICED);
    }
  }
}

// The relationships are read from the table's resource r but created for the chosen x. If r has a
// bind DependsOn and supporting() yields s, the result is DependsOn from x to s.
void actualize_relationships(binding_problem *bp, option_table *ot, option_data *od) {
  resource_structure *r = ot->resource;
  resource_structure *x = od->resource;
  for (relationship *rel = r->rels_out; rel; rel = rel->next_out) {
    btrace("         ...checking supporting ", rel_name(rel->reltype), " to ", rel->supporting->name, " from ",
           rel->dependent->name, "...");
    const ActualizedKind *kind = actualized_kind(rel->reltype);
    if (!kind) continue;
    resource_structure *s = supporting(bp, r, od, rel);
    // No relationship is created to a partner without a chosen resource or to one that was
    // discarded.
    if (!s || (s->nature & NATURE_DISCARDED)) continue;
    btrace(kind->to_text, s->name, "...");
    create_actualized(bp, x, s, kind->created_kind);
  }
  // The incoming direction mirrors the loop above: the resource found for the dependent end
  // becomes the source and x the target. A pair reached from both ends is still created once,
  // thanks to the check in create_actualized.
  for (relationship *rel = r->rels_in; rel; rel = rel->next_in) {
    btrace("         ...checking dependent ", rel_name(rel->reltype), " to ", rel->dependent->name, " from ",
           rel->supporting->name, "...");
    const ActualizedKind *kind = actualized_kind(rel->reltype);
    if (!kind) continue;
    resource_structure *d = dependent(bp, r, od, rel);
    if (!d || (d->nature & NATURE_DISCARDED)) continue;
    btrace(kind->from_text, d->name, "...");
    create_actualized(bp, d, x, kind->created_kind);
  }
}

}  // namespace zelbind
