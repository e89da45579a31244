/*
 * Builds the live chain of option tables for one binding problem and keeps the marks on their
 * options. build_options goes through the resources and starts a table for each nature flag it
 * tests; the builders add an option per usable place and mark rejected candidates unbindable. An
 * option's state is the union of the words contributed to it, and a table's open count follows the
 * Forbidden bit in that union. reset_contributions gives the options their starting words and
 * clears the constraint subgroups, so subgroups have to be formed after it.
 */
#include "engine/binder/BinderOptions.h"

#include "engine/binder/BinderDecisions.h"
#include "engine/binder/BinderEngine.h"
#include "engine/binder/BinderMemory.h"
#include "engine/binder/BinderPlacement.h"
#include "engine/binder/BinderTrace.h"
#include "engine/binder/NameList.h"

namespace zelbind {

namespace {

bool is_online(const resource_structure *r) { return r->observed_status & OBSERVED_ONLINE_MASK; }
bool is_uncontrollable(const resource_structure *r) { return r->nature & NATURE_UNCONTROLLABLE; }

// An uncontrollable resource qualifies only while it is already online. The unusable mask 0x400B
// covers Unknown, SysGone, HardDown and StandBy, so a SoftDown candidate passes.
bool usable_candidate(const resource_structure *r) {
  if (r->observed_status & OBSERVED_UNUSABLE_MASK) return false;
  if (r->nature & NATURE_DISALLOWED) return false;
  return !(is_uncontrollable(r) && !is_online(r));
}

bool usable_location(const resource_structure *loc) { return loc && !loc->excluded; }

option_table *start_table(binding_problem *bp, long index, ZEL_BOOL unique, long instances) {
  option_table *ot = new_ot(bp, index);
  if (!ot) return nullptr;
  ot->unique = unique;
  ot->instances = instances;
  link_live_table(bp, ot);
  return ot;
}

enum class Location { RunsOn, NodeOrRunsOn };

// One option per usable Select candidate; a candidate that `excludeList` names (the members
// just removed from an equivalency, which must be left at once) is not usable.
int add_selected_options(option_table *ot, Location where, const char *excludeList) {
  for (relationship *rel = ot->resource->rels_out; rel; rel = rel->next_out) {
    if (rel->reltype != REL_SELECT || !rel->supporting) continue;
    resource_structure *candidate = rel->supporting;
    resource_structure *loc = runs_on_node(candidate);
    // A node in an equivalency is its own location and needs no RunsOn relationship. An excluded
    // node falls back to its RunsOn node, if it has one.
    if (where == Location::NodeOrRunsOn && (candidate->nature & NATURE_NODE) && !candidate->excluded) loc = candidate;
    bool usable = usable_candidate(candidate) && usable_location(loc);
    if (usable && name_list_contains(excludeList, candidate->name)) usable = false;
    if (!usable) {
      mark_res_unbindable(candidate);
    } else if (!addOption(ot, candidate, loc)) {
      return 0;
    }
  }
  return 1;
}

// Online here means the wide active mask 0x3F00, so a Starting resource (0x100) gets the bit
// although is_online refuses it. The location is read without a null test, which holds because
// addOption rejects a null one.
long own_contribution(const option_data *od) {
  long word = 0;
  const resource_structure *x = od->resource;
  if (x->observed_status & OBSERVED_ACTIVE_MASK) word |= OPT_ONLINE;
  if (x->observed_status & OBSERVED_UNUSABLE_MASK) word |= OPT_FAILED;
  if (x->binding_status & BINDING_BOUND) word |= OPT_PREBOUND;
  if (x->desired_status & 0x4) word |= OPT_FORBIDDEN;
  if (od->location->excluded == 1) word |= OPT_FORBIDDEN;
  return word;
}

void clear_contributions(option_data *od) {
  contribution_structure *c = od->contributions;
  while (c) {
    contribution_structure *next = c->next;
    free_contribution(c);
    c = next;
  }
  od->contributions = nullptr;
  od->option_state = 0;
}

}  // namespace

resource_structure *runs_on_node(const resource_structure *res) {
  if (!res) return nullptr;
  relationship *rel = findForwardRel(res->rels_out, REL_RUNS_ON);
  return rel ? rel->supporting : nullptr;
}

// Positions grow from head to tail: the first table gets 0 and later ones, put in front, get -1,
// -2 and so on. The bound set is dropped so that it cannot describe an earlier chain.
void link_live_table(binding_problem *bp, option_table *ot) {
  ot->chain_pos = bp->opt ? --bp->front_pos : (bp->front_pos = bp->back_pos = 0);
  ot->next = bp->opt;
  bp->opt = ot;
  ot->owner = bp;
  drop_bound_set(bp);
}

void unlink_live_table(binding_problem *bp, option_table *ot) {
  for (option_table **link = &bp->opt; *link; link = &(*link)->next) {
    if (*link != ot) continue;
    *link = ot->next;
    ot->next = nullptr;
    ot->owner = nullptr;
    break;
  }
  drop_bound_set(bp);
}

// A resource with several of the tested flags gets a table for each. Tables go to the head, so the
// chain runs in reverse master index order. After a failure the tables already linked stay in it.
int build_options(binding_problem *bp) {
  if (!bp || !bp->mra) return 0;
  drop_csg_index(bp);
  for (long i = 0; i < bp->num_res; ++i) {
    const resource_structure *res = bp->mra[i]->resource;
    btrace("Adding options for ", res->name, " (", hex8{res->nature}, ")...");
    if ((res->nature & NATURE_FIXED) && !add_options_fixed(bp, i)) return 0;
    if ((res->nature & NATURE_FLOATING) && !add_options_floating(bp, i)) return 0;
    if ((res->nature & NATURE_EQUIVALENCY) && !add_options_equiv(bp, i)) return 0;
    if ((res->nature & NATURE_CONCURRENT) && !add_options_concur(bp, i)) return 0;
  }
  return 1;
}

// The table holds at most one option. Having no outgoing relationships is an error, while an
// unusable resource or node leaves an empty table and still succeeds.
int add_options_fixed(binding_problem *bp, long index) {
  btrace("   ...fixed...");
  option_table *ot = start_table(bp, index, 1, 1);
  if (!ot) return 0;
  resource_structure *res = ot->resource;
  if (!res->rels_out) return 0;
  if (is_uncontrollable(res) && !is_online(res)) {
    mark_res_unbindable(res);
    return 1;
  }
  resource_structure *node = runs_on_node(res);
  if (usable_candidate(res) && usable_location(node)) return addOption(ot, res, node);
  mark_res_unbindable(res);
  return 1;
}

int add_options_floating(binding_problem *bp, long index) {
  btrace("   ...floating...");
  option_table *ot = start_table(bp, index, 1, 1);
  return ot ? add_selected_options(ot, Location::RunsOn, nullptr) : 0;
}

int add_options_equiv(binding_problem *bp, long index) {
  btrace("   ...equivalence...");
  option_table *ot = start_table(bp, index, 0, 1);
  if (!ot) return 0;
  const char *excludeList = nullptr;
  if (binderEngine() && ot->resource->resZEL)
    excludeList = binderEngine()->getVariableText(ot->resource->resZEL, var::TolvaExcludeList);
  return add_selected_options(ot, Location::NodeOrRunsOn, excludeList);
}

// The target is the largest count a group asks for, not the sum: groups wanting 2 and 3 give 3.
// Without a group it stays 0, and placement then binds only Required or Requested options.
int add_options_concur(binding_problem *bp, long index) {
  btrace("   ...concurrent...");
  resource_structure *res = bp && bp->mra && index >= 0 && index < bp->num_res ? bp->mra[index]->resource : nullptr;
  if (!res) return 0;
  long instances = 0;
  bool grouped = false;
  for (relationship *rel = res->rels_in; rel; rel = rel->next_in) {
    if (rel->reltype != REL_BIND_HAS_MEMBER || !rel->dependent || !(rel->dependent->nature & NATURE_GROUP)) continue;
    grouped = true;
    btrace("      ...group ", rel->dependent->name, " wants ", rel->instances, "...");
    if (rel->instances > instances) instances = rel->instances;
  }
  if (!grouped) btrace("      ...not in a group...");
  option_table *ot = start_table(bp, index, 0, instances);
  return ot ? add_selected_options(ot, Location::RunsOn, nullptr) : 0;
}

// Options are put in front, so a table lists them in the reverse of the order in which they were
// added.
int addOption(option_table *ot, resource_structure *res, resource_structure *loc) {
  if (!ot || !res || !loc) return 0;
  option_data *od = new_od(res, loc);
  if (!od) return 0;
  od->table = ot;
  od->next = ot->options;
  ot->options = od;
  ot->total_options++;
  ot->open_options++;
  res->usage_test = 0;
  btrace("      ...option of: ", res->name, "...");
  return 1;
}

void mark_res_unbindable(resource_structure *res) {
  if (!res) return;
  res->binding_status = BINDING_UNBINDABLE;
  const char *reason;
  if (is_uncontrollable(res) && !is_online(res)) reason = " unbindable - Uncontrollable and Not Online...";
  else if (res->observed_status & OBSERVED_HARD_DOWN) reason = " unbindable - Failed_Offline...";
  else if (res->observed_status & OBSERVED_SYS_GONE) reason = " unbindable - Node Offline...";
  else if (res->observed_status & OBSERVED_UNKNOWN) reason = " unbindable - OpState Unknown...";
  else if (res->observed_status & OBSERVED_STAND_BY) reason = " unbindable - OpState Unusable...";
  else if (res->nature & NATURE_DISALLOWED) reason = " unbindable - Disallowed...";
  else reason = " unbindable - Node Excluded...";
  btrace("      ...", res->name, reason);
}

int setup_contributions(binding_problem *bp) {
  if (!bp) return 0;
  for (option_table *ot = bp->opt; ot; ot = ot->next)
    for (option_data *od = ot->options; od; od = od->next) clear_contributions(od);
  return 1;
}

int reset_contributions(binding_problem *bp) {
  if (!bp) return 0;
  for (option_table *ot = bp->opt; ot; ot = ot->next) {
    // The count must be restored before the words are set, because set_contribution lowers it for
    // each option that turns Forbidden: 3 options of which 1 is Forbidden go to 3 and then 2.
    ot->open_options = ot->total_options;
    for (option_data *od = ot->options; od; od = od->next) {
      clear_contributions(od);
      long word = own_contribution(od);
      if (word) set_contribution(bp, ot, od, ot->master_index, word);
    }
    if (ot->resource->ct) ot->resource->ct->const_subgroup = 0;
  }
  // The subgroup numbers were just cleared, so the index and both counts are void until
  // set_const_subgroups runs again.
  drop_csg_index(bp);
  bp->num_csg = 0;
  bp->num_ccsg = 0;
  return 1;
}

long contribution(const option_data *od, long index) {
  for (const contribution_structure *c = od ? od->contributions : nullptr; c; c = c->next)
    if (c->index == index) return c->word;
  return 0;
}

int set_contribution(binding_problem *bp, option_table *ot, option_data *od, long index, long cont) {
  if (!bp || !ot || !od) return 0;
  contribution_structure *c = od->contributions;
  while (c && c->index != index) c = c->next;
  if (!c) {
    c = new_contribution(index);
    if (!c) return 0;
    c->next = od->contributions;
    od->contributions = c;
  }
  c->word |= cont;
  // The old state must be tested before the new bits are merged, so that a second table's
  // Forbidden does not lower the open count again.
  if ((cont & OPT_FORBIDDEN) && !(od->option_state & OPT_FORBIDDEN)) ot->open_options--;
  od->option_state |= cont;
  return 1;
}

// Rebuilds the state from the remaining words instead of clearing bits in it, since another table
// may hold the same bit. If table 2 gave 0x1 and table 5 gave 0x5, removing 0x1 from table 5
// leaves 0x1 | 0x4 = 0x5, still Forbidden. Removing 0x1 from table 2 as well leaves 0x4 and raises
// the open count.
int remove_contribution(binding_problem *bp, option_table *ot, option_data *od, long index, long cont) {
  if (!bp || !ot || !od) return 0;
  const bool wasForbidden = od->option_state & OPT_FORBIDDEN;
  long state = 0;
  for (contribution_structure **link = &od->contributions; *link;) {
    contribution_structure *c = *link;
    if (c->index == index) c->word &= ~cont;
    if (c->word == 0) {
      *link = c->next;
      free_contribution(c);
      continue;
    }
    state |= c->word;
    link = &c->next;
  }
  od->option_state = state;
  if (wasForbidden && !(state & OPT_FORBIDDEN)) ot->open_options++;
  return 1;
}

}  // namespace zelbind
