/*
 * Applies and withdraws the choices of which option of a table is bound, and carries their effects
 * to the tables linked by constraints. Decisions record flags as contributions under the master
 * index of the deciding table, which lets the undecide functions name the flags to take back.
 * Binding reads the constraint rows, so setup_constraints has to run before it, and it keeps
 * tentative usage counts in usage_test. The select functions find the bound member of a selector,
 * and supporting and dependent use them to resolve the two ends of a relationship.
 */
#include "engine/binder/BinderDecisions.h"

#include "engine/binder/BinderConstraints.h"
#include "engine/binder/BinderOptions.h"
#include "engine/binder/BinderTrace.h"

#include <algorithm>
#include <unordered_set>

namespace zelbind {

// Resources of the live tables and of their options. being_bound fills it on first use, and the
// problem holds it until drop_bound_set.
struct bound_set {
  std::unordered_set<const resource_structure *> resources;
};

namespace {

// True when at least one of the flags is set, so a combined mask reads as "either of these".
bool has(long state, long flags) { return (state & flags) != 0; }

bool is_selector(const resource_structure *r) { return r->nature & NATURE_SELECTOR_MASK; }

// A selector stands for the member that the decisions chose; any other resource for itself.
resource_structure *resolve_unique_or_multiple(binding_problem *bp, resource_structure *res, option_data *od,
                                               resource_structure *end, int back_check) {
  // A floating selector gives its first bound member wherever that is; a multiple selector is
  // matched against the location of od under the constraint between the two tables.
  if (end->nature & NATURE_FLOATING) return single_select(bp, res, od, end);
  if (end->nature & NATURE_MULTIPLE_SELECTOR_MASK) return multi_select(bp, res, od, end, back_check);
  return end;
}

// Traces the walk over the live chain that a search for `found` makes.
void trace_table_walk(const binding_problem *bp, const option_table *found, const resource_structure *sel) {
  // The lookups go through table_of and do not walk the chain, so this loop serves the trace
  // alone. When found is null, the whole chain is listed.
  if (!binderTracing()) return;
  for (const option_table *t = bp->opt; t; t = t->next) {
    btrace("...single_select(): considering ", t->resource->name, "... looking for: ", sel->name);
    if (t == found) break;
  }
}

// Takes the first bound option in list order; a null table or one without a bound option gives
// null.
resource_structure *first_bound_member(const option_table *t) {
  for (const option_data *o = t ? t->options : nullptr; o; o = o->next)
    if (has(o->option_state, OPT_BIND_HERE)) return o->resource;
  return nullptr;
}

// Built once and then kept, so tables or options that change afterwards are not reflected until
// drop_bound_set forces a rebuild.
const bound_set &being_bound(binding_problem *bp) {
  if (!bp->being_bound) {
    bp->being_bound = new bound_set;
    for (const option_table *t = bp->opt; t; t = t->next) {
      bp->being_bound->resources.insert(t->resource);
      for (const option_data *o = t->options; o; o = o->next) bp->being_bound->resources.insert(o->resource);
    }
  }
  return *bp->being_bound;
}

// Forbids the options of a constrained table that the bind rules out (those at the bound
// location are spared, or only those are touched). Refuses when such an option is Required
// or Prebound and the bound option cannot override it.
bool forbid_ruled_out(binding_problem *bp, option_table *t, long i, const option_data *od, bool spareLocation,
                      long word, const char *what) {
  for (option_data *o = t->options; o; o = o->next) {
    const bool atLocation = o->location == od->location;
    // With spareLocation true, options at the bound location are skipped and the others forbidden,
    // as a together constraint needs; with false it is the reverse, for keeping apart. Online
    // options are left alone in both cases.
    if (atLocation == spareLocation || has(o->option_state, OPT_ONLINE)) continue;
    if (has(o->option_state, OPT_REQUIRED | OPT_PREBOUND)) {
      btrace("         ...oh-oh: ", o->resource->name, what);
      if (!has(od->option_state, OPT_ONLINE | OPT_PREBOUND) || has(word, CON_OPTIONAL)) {
        btrace("         ...not-online and violating a non-optional constraint!");
        return false;
      }
    }
    // Options forbidden before a later one causes a refusal keep this contribution; nothing is
    // rolled back here.
    set_contribution(bp, t, o, i, OPT_FORBIDDEN);
  }
  return true;
}

// Requests at most one option at loc: the first Online one, or else the first in the list. Without
// an option at loc nothing is requested.
void request_partner_option(binding_problem *bp, option_table *t, long i, const resource_structure *loc) {
  option_data *first = nullptr;
  for (option_data *o = t->options; o; o = o->next) {
    if (o->location != loc) continue;
    if (has(o->option_state, OPT_ONLINE)) {
      set_contribution(bp, t, o, i, OPT_REQUESTED);
      return;
    }
    if (!first) first = o;
  }
  if (first) set_contribution(bp, t, first, i, OPT_REQUESTED);
}

void remove_at(binding_problem *bp, option_table *t, long i, const resource_structure *loc, bool atLocation,
               long cont) {
  // With atLocation true the options at loc are handled, with false all the others.
  for (option_data *o = t->options; o; o = o->next)
    if ((o->location == loc) == atLocation) remove_contribution(bp, t, o, i, cont);
}

bool partner_has_option_at(const option_table *t, const resource_structure *loc, long word) {
  // IsStartable is met by any option there that has not failed, even a forbidden one. The other
  // come-along constraints need an option that can still be chosen.
  const long blocking = has(word, CON_IS_STARTABLE) ? OPT_FAILED : (OPT_FAILED | OPT_FORBIDDEN | OPT_BAD_CHOICE);
  for (const option_data *o = t->options; o; o = o->next)
    if (o->location == loc && !has(o->option_state, blocking)) return true;
  return false;
}

// The words of a pair are computed per direction, and the resource decided first may be
// either one: the pair is kept apart when either word says so, optionally only when every
// word that keeps it apart is optional.
long apart_either_way(const binding_problem *bp, long a, long b) {
  long word = 0;
  bool optional = true;
  // If one direction is optional and the other is not, the result is not optional. If the second
  // word has no apart bit, it has no say, and the optional bit of the first one stays.
  for (const long w : {row_constraint(bp, a, b), row_constraint(bp, b, a)})
    if (has(w, CON_APART_MASK)) {
      word |= w & CON_APART_MASK;
      optional = optional && has(w, CON_OPTIONAL);
    }
  return word != 0 && optional ? word | CON_OPTIONAL : word;
}

// The dependents that a bind adds to the users of the bound resource; false when its limit
// would be exceeded.
bool check_own_usage(binding_problem *bp, option_table *ot, option_data *od) {
  resource_structure *r = ot->resource;
  resource_structure *x = od->resource;
  btrace("...checking usage thresholds for ", x->name, "...");
  long delta = 0;
  for (relationship *rel = r->rels_in; rel; rel = rel->next_in) {
    btrace("         ...relationship ", rel_name(rel->reltype), " from ", rel->dependent->name, "...");
    if (rel->reltype != REL_BIND_DEPENDS_ON) continue;
    // back_check is 1 because the selector is the dependent here, so the constraint is read from
    // the selector towards r.
    resource_structure *d = is_selector(rel->dependent) ? multi_select(bp, r, od, rel->dependent, 1) : rel->dependent;
    if (d) {
      btrace("            ...dependsOn from ", d->name, "...");
      delta++;
    } else {
      btrace("         ...no dependent resource found!");
    }
  }
  btrace("      ...limit ", x->usage_limit, " <= usage ", x->usage_count, " + test ", x->usage_test, " + delta ", delta,
         "...");
  // A limit below 1 means no limit. With limit 3, usage 1 and test 1, a delta of 1 gives 3 and
  // passes, while a delta of 2 gives 4 and is refused. usage_test is raised only after passing.
  if (x->usage_limit >= 1 && x->usage_count + x->usage_test + delta > x->usage_limit) {
    btrace("      ...usage threshold exceeded for ", x->name, "!");
    return false;
  }
  x->usage_test += delta;
  return true;
}

// The supporters that a bind uses; false (with the tentative counts given back) when one of
// them has no room left.
bool check_supporter_usage(binding_problem *bp, option_table *ot, option_data *od) {
  resource_structure *r = ot->resource;
  std::vector<resource_structure *> raised;
  for (relationship *rel = r->rels_out; rel; rel = rel->next_out) {
    btrace("         ...relationship ", rel_name(rel->reltype), " to ", rel->supporting->name, "...");
    if (rel->reltype != REL_BIND_DEPENDS_ON) continue;
    resource_structure *s = is_selector(rel->supporting) ? multi_select(bp, r, od, rel->supporting, 0) : rel->supporting;
    // A selector without a matching bound member is not a refusal; it just uses no room.
    if (!s) {
      btrace("         ...no supporting resource found!");
      continue;
    }
    btrace("      ...limit ", s->usage_limit, " <= usage ", s->usage_count, " + test ", s->usage_test, "...");
    // Asks for room for one more user: with limit 2 and usage 1, the first use passes and raises
    // the test count to 1, and a second one finds 2 > 2 false.
    if (s->usage_limit > 0 && !(s->usage_limit > s->usage_count + s->usage_test)) {
      btrace("      ...usage threshold exceeded for ", od->resource->name, "!");
      for (resource_structure *done : raised) done->usage_test--;
      return false;
    }
    s->usage_test++;
    if (std::find(raised.begin(), raised.end(), s) == raised.end()) raised.push_back(s);
  }
  return true;
}

}  // namespace

// A resource points to a single table, which may belong to another problem such as the master. The
// owner test keeps indexes and chain positions of different problems from being mixed.
option_table *table_of(const binding_problem *bp, const resource_structure *res) {
  if (!bp || !res || !res->option || res->option->owner != bp) return nullptr;
  return res->option;
}

// Collects the tables with a word from or to the resource of ot: the row gives the outgoing
// direction, the referrers the incoming one. The result is empty until setup_constraints has built
// the rows.
std::vector<option_table *> constrained_tables(const binding_problem *bp, const option_table *ot) {
  std::vector<option_table *> tables;
  if (!bp || !bp->mra || !ot || ot->master_index < 0 || ot->master_index >= bp->num_res) return tables;
  const constraint_row *row = bp->mra[ot->master_index]->rescon;
  if (!row) return tables;
  auto add = [&](long index) {
    option_table *t = table_of(bp, bp->mra[index]->resource);
    // A resource is collocated with itself, so its own row and referrers name it; ot is therefore
    // left out.
    if (t && t != ot && t->master_index == index) tables.push_back(t);
  };
  for (long k = 0; k < row->count; ++k) add(row->index[k]);
  for (long k = 0; k < row->referrer_count; ++k) add(row->referrers[k]);
  // A pair constrained in both directions is found twice. Sorting by chain position puts the
  // copies side by side for unique, and also fixes the order in which callers handle the partners.
  std::sort(tables.begin(), tables.end(),
            [](const option_table *a, const option_table *b) { return a->chain_pos < b->chain_pos; });
  tables.erase(std::unique(tables.begin(), tables.end()), tables.end());
  return tables;
}

void drop_bound_set(binding_problem *bp) {
  if (!bp) return;
  delete bp->being_bound;
  bp->being_bound = nullptr;
}

// Records the bind first, then checks the option itself, the partners and the usage, and only
// after that restricts other options. A refusal returns with the contributions made so far and the
// new sequence number still in place.
int decision_bind(binding_problem *bp, option_table *ot, option_data *od) {
  if (!bp || !ot || !od) {
    btrace("...bad parms!");
    return BIND_ERROR;
  }
  // Returns before anything is counted, so repeating a bind raises neither the sequence nor the
  // usage.
  if (has(od->option_state, OPT_BIND_HERE)) {
    btrace("...already bound!");
    return BIND_OK;
  }
  const long i = ot->master_index;
  resource_structure *x = od->resource;
  const resource_structure *loc = od->location;
  set_contribution(bp, ot, od, i, OPT_BIND_HERE | OPT_REQUIRED);
  ot->sequence = od->sequence = ++bp->sequence;
  btrace("[decision ", bp->sequence, ", bind ", x->name, " to ", loc->name, "]");
  if (has(od->option_state, OPT_FORBIDDEN | OPT_FAILED)) {
    btrace("...forbidden or failed!");
    return BIND_REFUSED;
  }
  if (loc->excluded) {
    btrace("...excluded!");
    return BIND_REFUSED;
  }
  // An uncontrollable resource can be bound only where it is already Online.
  if ((x->nature & NATURE_UNCONTROLLABLE) && !has(od->option_state, OPT_ONLINE)) {
    btrace("...Offline and Uncontrollable!");
    return BIND_REFUSED;
  }
  const std::vector<option_table *> partners = constrained_tables(bp, ot);
  // Runs over all partners before any of them is changed. Only the word from ot to the partner
  // counts, since it is ot that needs the partner to have an option at this location.
  for (option_table *t : partners) {
    const long word = row_constraint(bp, i, t->master_index);
    if (!has(word, CON_COME_ALONG_MASK) || partner_has_option_at(t, loc, word)) continue;
    const char *kind = has(word, CON_COLLOCATED) ? "...no option for Collocated resource "
                       : has(word, CON_AFFINITY) ? "...no option for Affinity resource "
                                                 : "...no option for IsStartable resource ";
    btrace(kind, t->resource->name, "!");
    return BIND_REFUSED;
  }
  if (!check_own_usage(bp, ot, od) || !check_supporter_usage(bp, ot, od)) return BIND_REFUSED;
  if (ot->unique) {
    for (option_data *o = ot->options; o; o = o->next) {
      if (o == od) continue;
      // Looks at what index i itself contributed to the option, not at flags that came from other
      // tables.
      if (has(contribution(o, i), OPT_REQUIRED | OPT_PREBOUND | OPT_ONLINE)) {
        btrace("         ...other option required, Online or Prebound!");
        return BIND_REFUSED;
      }
      set_contribution(bp, ot, o, i, OPT_FORBIDDEN);
    }
  }
  for (option_table *t : partners) {
    // Being together is read from the partner towards ot, because the options of the partner are
    // the ones restricted. Keeping apart counts in either direction, whichever of the two was
    // decided first.
    const long towards = row_constraint(bp, t->master_index, i);
    const long apart = apart_either_way(bp, i, t->master_index);
    if (ot->unique && has(towards, CON_TOGETHER_MASK) &&
        !forbid_ruled_out(bp, t, i, od, true, towards, " is Required and collocated!"))
      return BIND_REFUSED;
    if (apart && !forbid_ruled_out(bp, t, i, od, false, apart, " is Required and anti-collocated!"))
      return BIND_REFUSED;
    // Here the word runs from ot to the partner: ot wants it at this location, so one option there
    // is requested rather than the others forbidden.
    if (!t->unique && has(row_constraint(bp, i, t->master_index), CON_TOGETHER_MASK))
      request_partner_option(bp, t, i, loc);
  }
  btrace("...ok...");
  return BIND_OK;
}

// Rules out one option without touching partner tables or usage. Unlike decision_bind, it checks
// before it records, so a refusal changes nothing.
int decision_bad_choice(binding_problem *bp, option_table *ot, option_data *od) {
  if (!bp || !ot || !od) {
    btrace("...bad parms!");
    return BIND_ERROR;
  }
  if (has(od->option_state, OPT_REQUIRED | OPT_PREBOUND | OPT_ONLINE)) {
    btrace("...Online, Required or Prebound!");
    return BIND_REFUSED;
  }
  set_contribution(bp, ot, od, ot->master_index, OPT_BAD_CHOICE | OPT_FORBIDDEN);
  ot->sequence = od->sequence = ++bp->sequence;
  btrace("[decision ", bp->sequence, ", do not bind ", od->resource->name, " to ", od->location->name, "]");
  return BIND_OK;
}

// Takes back both flags that decision_bad_choice set. An option not marked as a bad choice is
// refused and left as it is.
int undecide_bad_choice(binding_problem *bp, option_table *ot, option_data *od) {
  if (!bp || !ot || !od) return BIND_ERROR;
  if (!has(od->option_state, OPT_BAD_CHOICE)) return BIND_REFUSED;
  remove_contribution(bp, ot, od, ot->master_index, OPT_BAD_CHOICE | OPT_FORBIDDEN);
  // The number is given back only if this was the latest decision: with bp->sequence at 5, undoing
  // decision 5 leaves 4, while undoing decision 3 leaves 5. A sequence of -1 then marks the table
  // and option as undecided.
  if (od->sequence >= bp->sequence) bp->sequence--;
  ot->sequence = od->sequence = -1;
  return BIND_OK;
}

// Withdraws a bind that is in force; without OPT_BIND_HERE it returns BIND_REFUSED before changing
// anything.
int undecide_bind(binding_problem *bp, option_table *ot, option_data *od) {
  if (!bp || !ot || !od) return BIND_ERROR;
  if (!has(od->option_state, OPT_BIND_HERE)) return BIND_REFUSED;
  const long i = ot->master_index;
  resource_structure *r = ot->resource;
  resource_structure *x = od->resource;
  const resource_structure *loc = od->location;
  remove_contribution(bp, ot, od, i, OPT_BIND_HERE | OPT_REQUIRED);
  // The users are counted anew, not remembered from the bind, so the number depends on which
  // selector members are bound at this moment.
  long users = 0;
  for (relationship *rel = x->rels_in; rel; rel = rel->next_in)
    if (rel->reltype == REL_BIND_DEPENDS_ON && rel->dependent &&
        resolve_unique_or_multiple(bp, r, od, rel->dependent, 1))
      users++;
  x->usage_test -= users;
  for (relationship *rel = x->rels_out; rel; rel = rel->next_out) {
    if (rel->reltype != REL_BIND_DEPENDS_ON || !rel->supporting) continue;
    resource_structure *s = resolve_unique_or_multiple(bp, r, od, rel->supporting, 0);
    if (s) s->usage_test--;
  }
  for (option_data *o = ot->options; o; o = o->next)
    if (o != od) remove_contribution(bp, ot, o, i, OPT_FORBIDDEN);
  // The partners are looked up again from the constraint rows, so the rows must not have been
  // rebuilt differently since the bind.
  for (option_table *t : constrained_tables(bp, ot)) {
    const long towards = row_constraint(bp, t->master_index, i);
    if (t->unique && has(towards, CON_TOGETHER_MASK)) remove_at(bp, t, i, loc, false, OPT_FORBIDDEN);
    if (apart_either_way(bp, i, t->master_index)) remove_at(bp, t, i, loc, true, OPT_FORBIDDEN);
    if (!t->unique && has(row_constraint(bp, i, t->master_index), CON_TOGETHER_MASK))
      remove_at(bp, t, i, loc, true, OPT_REQUESTED);
  }
  if (od->sequence >= bp->sequence) bp->sequence--;
  ot->sequence = od->sequence = -1;
  return BIND_OK;
}

// The location plays no part: res and od are only checked for null, and the first bound member of
// the selector is returned.
resource_structure *single_select(binding_problem *bp, resource_structure *res, option_data *od,
                                  resource_structure *sel) {
  if (!bp || !res || !od || !sel) return nullptr;
  option_table *found = table_of(bp, sel);
  trace_table_walk(bp, found, sel);
  // The master problem is asked only when this problem has no table for the selector, not when the
  // table exists but has no bound member.
  if (!found && bp->master) found = table_of(bp->master, sel);
  return first_bound_member(found);
}

// Finds the bound member of a selector that suits the location of od. back_check gives the
// direction of the constraint: 0 reads it from res to the selector, 1 from the selector to res.
resource_structure *multi_select(binding_problem *bp, resource_structure *res, option_data *od,
                                 resource_structure *sel, int back_check) {
  if (!bp || !res || !od || !sel) return nullptr;
  option_table *t2 = table_of(bp, sel);
  option_table *t1 = table_of(bp, res);
  option_table *holder = od->table && od->table->owner == bp ? od->table : nullptr;
  // The option may sit in a different table from that of res; of the two, the one earlier in the
  // chain is used.
  if (holder && (!t1 || holder->chain_pos < t1->chain_pos)) t1 = holder;
  bool nonLocal = false;
  if (!t2 && bp->master) {
    t2 = table_of(bp->master, sel);
    nonLocal = t2 != nullptr;
  }
  if (!t1) {
    btrace("...Unable to find ot1");
    return nullptr;
  }
  if (!t2) {
    btrace("...Unable to find ot2");
    return nullptr;
  }
  const option_table *a = back_check ? t2 : t1;
  const option_table *b = back_check ? t1 : t2;
  btrace("...Checking from ", a->resource->name, " to ", b->resource->name);
  long word = 0;
  // The master index of a table from the master problem is a position in that problem's own array,
  // so it cannot be looked up here. The word stays 0 and any bound member fits.
  if (nonLocal) {
    btrace("...No constraints from non-local suporting resource ");
  } else {
    word = row_constraint(bp, a->master_index, b->master_index);
    btrace("...constraint is ", hex8{word}, "...");
    const char *how = has(word, CON_TOGETHER_MASK) ? "...Collocated with "
                      : has(word, CON_APART_MASK)  ? "...Anti-Collocated with "
                                                   : "...unconstraintd with ";
    btrace(how, od->resource->name, "...");
  }
  for (const option_data *o = t2->options; o; o = o->next) {
    if (!has(o->option_state, OPT_BIND_HERE)) continue;
    const bool atLocation = o->location == od->location;
    // Together is tested before apart, so a word with both bits requires the same location.
    // Together accepts a member at the location of od, apart one elsewhere, and without either bit
    // the first bound member is taken.
    if (has(word, CON_TOGETHER_MASK) ? atLocation : has(word, CON_APART_MASK) ? !atLocation : true) return o->resource;
  }
  return nullptr;
}

// Resolves the supporting end of a relationship. A resource that is no selector is returned as it
// is, and null means that no suitable member is bound.
resource_structure *supporting(binding_problem *bp, resource_structure *res, option_data *od, relationship *rel) {
  if (!rel) return nullptr;
  resource_structure *s = rel->supporting;
  if (s && (s->nature & NATURE_FLOATING)) {
    btrace("...unique selector...");
    s = single_select(bp, res, od, s);
  } else if (s && (s->nature & NATURE_MULTIPLE_SELECTOR_MASK)) {
    btrace("...multiple selector...");
    s = multi_select(bp, res, od, s, 0);
  }
  if (s) btrace("...supporting resource is ", s->name, "...");
  else btrace("...NULL supporting resource!");
  return s;
}

// Resolves the dependent end. Both kinds of selector go through multi_select here, so even a
// floating one is matched against the location of od.
resource_structure *dependent(binding_problem *bp, resource_structure *res, option_data *od, relationship *rel) {
  if (!rel) return nullptr;
  resource_structure *d = rel->dependent;
  if (d && (d->nature & NATURE_SELECTOR_MASK)) {
    btrace(d->nature & NATURE_FLOATING ? "...unique selector..." : "...multiple selector...");
    d = multi_select(bp, res, od, d, 1);
  }
  if (!d) {
    btrace("...NULL dependent resource!");
    return nullptr;
  }
  btrace("...dependent resource is ", d->name, "...");
  // Tested after the selector has been resolved, so a chosen member that is itself a table or
  // option resource of this problem is rejected too.
  if (bp && being_bound(bp).resources.count(d)) {
    btrace("...rejected - also being bound...");
    return nullptr;
  }
  return d;
}

}  // namespace zelbind
