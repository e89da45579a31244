/*
 * Chooses where the resources of a problem run and records each choice as a numbered decision that
 * can be undone. set_const_subgroups first groups resources that constrain each other and indexes
 * their tables; decide_offline then works through those groups by number. Collocated groups agree
 * on one node by elimination and votes, while the others bind table by table. When a group is
 * refused, backtrack undoes the latest bind, marks it as a bad choice and names the group to
 * resume from. The problem's sequence counter ties these steps together, so a change to how it is
 * raised or lowered affects binding and undoing alike.
 */
#include "engine/binder/BinderPlacement.h"

#include "engine/binder/BinderConstraints.h"
#include "engine/binder/BinderDecisions.h"
#include "engine/binder/BinderMemory.h"
#include "engine/binder/BinderRandom.h"
#include "engine/binder/BinderTrace.h"

#include <algorithm>

namespace zelbind {

struct csg_index {
  std::vector<std::vector<option_table *>> tables;
};

namespace {

constexpr long BAD_CHOICE_PENALTY = 10000;
constexpr long LOWEST_VOTES = -100000;

bool has(long state, long flags) { return (state & flags) != 0; }

long &csg_of(binding_problem *bp, long i) { return bp->mra[i]->const_subgroup; }

bool single_instance(const binding_problem *bp, long i) {
  return bp->mra[i]->resource->nature & NATURE_SINGLE_INSTANCE_MASK;
}

// Calls `visit(i, j, word)` for every ordered pair of different resources with a non-zero word.
template <typename Visit>
void for_each_constrained_pair(binding_problem *bp, Visit visit) {
  // A pair held in both rows is visited twice, once in each order. Subgroup numbers may change
  // during the walk, but the rows may not.
  for (long i = 0; i < bp->num_res; ++i) {
    const constraint_row *row = bp->mra[i]->rescon;
    for (long k = 0; row && k < row->count; ++k)
      if (row->index[k] != i && row->word[k] != 0) visit(i, row->index[k], row->word[k]);
  }
}

void build_csg_index(binding_problem *bp) {
  drop_csg_index(bp);
  bp->csg_tables = new csg_index;
  bp->csg_tables->tables.resize(bp->num_csg > 0 ? bp->num_csg : 1);
  for (option_table *ot = bp->opt; ot; ot = ot->next) {
    const constraint_table *ct = ot->resource->ct;
    if (ct && ct->const_subgroup > 0 && ct->const_subgroup < bp->num_csg)
      bp->csg_tables->tables[ct->const_subgroup].push_back(ot);
  }
}

// An option already marked BindHere is refused, which lets the binding loops move on to another
// option each time. A null location accepts any node.
bool eligible(const option_data *od, const resource_structure *loc) {
  return (!loc || od->location == loc) && !od->location->excluded &&
         !has(od->option_state, OPT_BIND_HERE | OPT_BAD_CHOICE | OPT_FAILED | OPT_FORBIDDEN);
}

bool required_or_requested(const option_data *od) { return has(od->option_state, OPT_REQUIRED | OPT_REQUESTED); }

relationship *select_between(const resource_structure *selector, const resource_structure *member) {
  for (relationship *rel = member->rels_in; rel; rel = rel->next_in)
    if (rel->reltype == REL_SELECT && rel->dependent == selector) return rel;
  return nullptr;
}

long list_count(const resource_list *rl) {
  long n = 0;
  for (; rl; rl = rl->next) ++n;
  return n;
}

// The candidate nodes of one member of a collocated subgroup, restricted to the nodes that
// the previous members allow. Sets `fixedAt` when a unique member already runs somewhere.
struct MemberLocations {
  resource_list *nodes = nullptr;
  resource_structure *fixedAt = nullptr;
  bool needsDecision = true;
};

bool add_location(resource_list *&list, resource_structure *node, bool first) {
  btrace(first ? "      ...adding location " : "       ...adding location ");
  btrace("       location added ", node->name);
  if (!list) {
    list = new_rl(node);
    return list != nullptr;
  }
  return add_reslist(list, node) != nullptr;
}

resource_list *entry_of(resource_list *list, const resource_structure *node) {
  for (; list; list = list->next)
    if (list->resource == node) return list;
  return nullptr;
}

bool gather_member_locations(option_table *ot, const resource_list *previous, bool first, MemberLocations &out) {
  for (option_data *od = ot->options; od; od = od->next) {
    btrace("      ...considering location ", od->location->name, " (", hex8{od->option_state}, ")...");
    // This test precedes the others, so a unique member that already runs fixes the location
    // whatever the earlier members allowed. If it is bound already, no further decision is queued
    // for it.
    if (ot->unique && has(od->option_state, OPT_ONLINE | OPT_PREBOUND)) {
      btrace("      ...unique resource already online! Only location: ", od->location->name);
      out.fixedAt = od->location;
      out.needsDecision = !has(od->option_state, OPT_BIND_HERE);
      return true;
    }
    if (has(od->option_state, OPT_FORBIDDEN) || od->location->excluded) continue;
    if (!first && !find_resource(previous, od->location)) continue;
    if (!add_location(out.nodes, od->location, first)) return false;
    // A bad choice stays in the list but loses votes: from 0 it drops to -10000, and once at
    // -100000 it loses no more.
    if (has(od->option_state, OPT_BAD_CHOICE)) {
      resource_list *entry = entry_of(out.nodes, od->location);
      if (entry->votes > LOWEST_VOTES) entry->votes -= BAD_CHOICE_PENALTY;
    }
  }
  return true;
}

resource_structure *choose_location(resource_list *candidates) {
  resource_list *best = nullptr;
  for (resource_list *c = candidates; c; c = c->next) {
    btrace("      ...votes for ", c->resource->name, ": ", c->votes, "...");
    // Only a positive count is a preference, and the strict comparison keeps the earlier entry on
    // a tie.
    if (c->votes > 0 && (!best || c->votes > best->votes)) best = c;
  }
  if (!best) {
    btrace("      ...no preference - random selection...");
    // The list must not be empty, or the modulus would be zero; bind_collocated refuses an empty
    // list beforehand. With 3 candidates and a random value of 7, 7 % 3 = 1 picks the second.
    long position = static_cast<long>(binder_random() % static_cast<unsigned long>(list_count(candidates)));
    best = candidates;
    for (; position > 0 && best->next; --position) best = best->next;
  }
  btrace("   ...selected location ", best->resource->name);
  return best->resource;
}

// Undoes every decision numbered above `sequence` and renumbers the tables.
void undo_decisions_above(binding_problem *bp, long target) {
  while (bp->sequence > target) {
    bp->sequence--;
    for (option_table *ot = bp->opt; ot; ot = ot->next) {
      if (ot->sequence <= bp->sequence) continue;
      long highest = -1;
      for (option_data *od = ot->options; od; od = od->next) {
        if (od->sequence > bp->sequence) {
          if (has(od->option_state, OPT_BAD_CHOICE)) {
            btrace("      ...undoing bad choice for ", od->resource->name, " on ", od->location->name, "...");
            undecide_bad_choice(bp, ot, od);
            // Raising the counter offsets the step that undoing a decision takes off it, so the
            // threshold stays the same for the remaining options.
            bp->sequence++;
          } else if (has(od->option_state, OPT_BIND_HERE)) {
            btrace("      ...undoing bind for ", od->resource->name, " on ", od->location->name, "...");
            undecide_bind(bp, ot, od);
            bp->sequence++;
          }
        }
        highest = std::max(highest, od->sequence);
      }
      ot->sequence = highest;
    }
  }
}

}  // namespace

// The returned reference lives in the index and must not be used after drop_csg_index, so the
// index has to survive the decisions made while a caller loops over it. A missing index or a
// number out of range reads as an empty subgroup.
const std::vector<option_table *> &tables_in_csg(binding_problem *bp, long csg) {
  static const std::vector<option_table *> none;
  if (!bp || !bp->csg_tables || csg < 0 || csg >= static_cast<long>(bp->csg_tables->tables.size())) return none;
  return bp->csg_tables->tables[csg];
}

// csg_index is complete only in this source, so other sources must discard the index through this
// function rather than delete it.
void drop_csg_index(binding_problem *bp) {
  if (!bp) return;
  delete bp->csg_tables;
  bp->csg_tables = nullptr;
}

// Keeps unique resources where they already run. The first result other than BIND_OK ends both
// loops and is returned as it is, without backtracking.
int decide_online(binding_problem *bp) {
  if (!bp) return BIND_ERROR;
  int result = BIND_OK;
  for (option_table *ot = bp->opt; ot && result == BIND_OK; ot = ot->next)
    for (option_data *od = ot->options; od && result == BIND_OK; od = od->next)
      if (ot->unique && has(od->option_state, OPT_ONLINE | OPT_PREBOUND)) result = decision_bind(bp, ot, od);
  return result;
}

void merge_const_subgroups(binding_problem *bp, resource_structure *a, resource_structure *b) {
  if (!bp || !a || !b || !a->ct || !b->ct) return;
  // Both numbers are copied first, because the loop overwrites the entries they come from. Neither
  // may be 0: dropping 0 would pull every unassigned resource into the kept subgroup.
  const long keep = a->ct->const_subgroup;
  const long drop = b->ct->const_subgroup;
  for (long i = 0; i < bp->num_res; ++i)
    if (csg_of(bp, i) == drop) csg_of(bp, i) = keep;
}

// Numbers the subgroups in two ranges: collocated ones from 1 to num_ccsg - 1, then the rest up to
// num_csg - 1. Suppose all resources are floating, 0 is collocated with 1, 1 is anti-collocated
// with 2, and 3 is unconstrained. Resources 0 and 1 get 1, so the second range starts at 2;
// resource 2 may not join subgroup 1 and gets 2, and resource 3 gets 3. That gives num_ccsg = 2
// and num_csg = 4.
int set_const_subgroups(binding_problem *bp) {
  if (!bp || !bp->mra) return 0;
  for (long i = 0; i < bp->num_res; ++i) csg_of(bp, i) = 0;
  long n = 1;
  for_each_constrained_pair(bp, [&](long i, long j, long word) {
    if (!has(word, CON_TOGETHER_MASK) || !single_instance(bp, j)) return;
    long &ci = csg_of(bp, i);
    long &cj = csg_of(bp, j);
    if (!ci && !cj) ci = cj = n++;
    else if (!ci) ci = cj;
    else if (!cj) cj = ci;
    else if (ci != cj) {
      resource_structure *ri = bp->mra[i]->resource;
      resource_structure *rj = bp->mra[j]->resource;
      if (ci < cj) merge_const_subgroups(bp, ri, rj);
      else merge_const_subgroups(bp, rj, ri);
    }
  });
  // Merging can free the highest numbers. If 1, 2 and 3 were given out and 3 was merged into 2, n
  // goes back from 4 to 3.
  long highest = 1;
  for (long i = 0; i < bp->num_res; ++i) highest = std::max(highest, csg_of(bp, i));
  if (n > highest + 1) n = highest + 1;
  const long firstAc = n;
  for_each_constrained_pair(bp, [&](long i, long j, long word) {
    if (has(word, CON_TOGETHER_MASK) && single_instance(bp, j) && single_instance(bp, i) && !csg_of(bp, i))
      csg_of(bp, i) = n++;
  });
  for_each_constrained_pair(bp, [&](long i, long j, long word) {
    // A resource joins an existing subgroup here only if that subgroup lies in the second range. A
    // collocated subgroup gets one common node, so a resource that must stay apart cannot be added
    // to it.
    if (!has(word, CON_APART_MASK)) return;
    long &ci = csg_of(bp, i);
    long &cj = csg_of(bp, j);
    if (!ci && !cj) ci = cj = n++;
    else if (!ci && cj >= firstAc) ci = cj;
    else if (!cj && ci >= firstAc) cj = ci;
    else if (ci >= firstAc && cj >= firstAc && ci != cj)
      merge_const_subgroups(bp, bp->mra[i]->resource, bp->mra[j]->resource);
  });
  for (long i = 0; i < bp->num_res; ++i)
    if (!csg_of(bp, i)) csg_of(bp, i) = n++;
  bp->num_ccsg = firstAc;
  bp->num_csg = n;
  build_csg_index(bp);
  return 1;
}

// Takes the subgroups in number order, so collocated ones, which need a common node, come first.
// After a refusal it resumes at the subgroup whose bind was undone: a refusal in 5 that undoes a
// bind in 3 leads through 3, 4 and 5 again.
int decide_offline(binding_problem *bp) {
  if (!bp) return BIND_ERROR;
  btrace("   ...", bp->num_csg - 1, " constraint subgroup(s) to process...");
  long csg = 1;
  int result = BIND_OK;
  while (csg >= 1 && csg <= bp->num_csg - 1 && result == BIND_OK) {
    btrace("Processing csg ", csg, ":");
    if (csg < bp->num_ccsg) {
      btrace("   ...collocated...");
      result = bind_collocated(bp, csg);
    } else {
      btrace("   ...anti_collocated...");
      result = bind_anti_collocated(bp, csg);
    }
    if (result == BIND_OK) {
      ++csg;
    } else if (result == BIND_REFUSED) {
      csg = backtrack(bp);
      // Without a positive number there is nothing left to retry, so the refusal stands and ends
      // the loop.
      if (csg > 0) result = BIND_OK;
    }
  }
  return result;
}

// Narrows the nodes member by member, picks one and binds the members there. Members allowing n1,
// n2, n3 and n2, n3, n4 leave n2 and n3. No decision is made until the common node is known, so a
// refusal up to that point leaves nothing to undo.
int bind_collocated(binding_problem *bp, long csg) {
  if (!bp || csg < 1 || csg > bp->num_csg - 1) return BIND_ERROR;
  resource_list *candidates = nullptr;
  std::vector<option_table *> queue;
  bool first = true;
  int result = BIND_OK;
  for (option_table *ot : tables_in_csg(bp, csg)) {
    btrace("   ...found member ", ot->resource->name, "...");
    MemberLocations member;
    if (!gather_member_locations(ot, candidates, first, member)) {
      free_rl(member.nodes);
      result = BIND_ERROR;
      break;
    }
    free_rl(candidates);
    if (member.fixedAt) {
      free_rl(member.nodes);
      candidates = new_rl(member.fixedAt);
      if (!candidates) {
        result = BIND_ERROR;
        break;
      }
    } else {
      candidates = member.nodes;
    }
    if (!candidates) {
      btrace("      ...no locations!");
      return BIND_REFUSED;
    }
    if (member.needsDecision) queue.insert(queue.begin(), ot);
    first = false;
  }
  if (result != BIND_OK) {
    free_rl(candidates);
    return result;
  }
  if (!candidates) {
    btrace("      ...finally - no locations!");
    return BIND_REFUSED;
  }
  btrace("   ...looking for preferred selection...");
  if (vote_for_locations(bp, candidates, csg) != 1) {
    free_rl(candidates);
    return BIND_ERROR;
  }
  resource_structure *node = choose_location(candidates);
  free_rl(candidates);
  int made = 0;
  for (option_table *ot : queue) {
    if (result != BIND_OK) break;
    option_data *od = preferred_option(bp, ot, node);
    if (!od) {
      btrace("   ...no where to bind ", ot->resource->name, "!");
      result = BIND_REFUSED;
      continue;
    }
    result = decision_bind(bp, ot, od);
    if (result == BIND_ERROR) {
      btrace("   ...bind of ", ot->resource->name, " to ", node->name, "failed!");
    } else {
      // All binds of the subgroup share one step of the counter: each takes its own step back and
      // the end adds a single one, so 3 binds starting from 4 finish at 5. backtrack can then undo
      // them together.
      bp->sequence--;
      ++made;
    }
  }
  if (made) bp->sequence++;
  return result;
}

int vote_for_locations(binding_problem *bp, resource_list *loclist, long csg) {
  if (!bp || !loclist || csg < 1 || csg > bp->num_csg - 1) return 0;
  for (option_table *ot : tables_in_csg(bp, csg)) {
    btrace("      ...selection policy for ", ot->resource->name, " is ", ot->resource->selPol, "...");
    if (has(ot->resource->selPol, SELPOL_ORDERED) && vote_ordered_location(bp, ot, loclist) != 1) return 0;
  }
  return 1;
}

// Gives one vote to the node of the lowest-order Select candidate whose node is still in the list.
// Members preferring n1, n1 and n2 thus put n1 ahead by 2 votes to 1. A resource that is no
// selector casts no vote, which is not an error.
int vote_ordered_location(binding_problem *bp, option_table *ot, resource_list *loclist) {
  if (!bp || !ot) return 0;
  const resource_structure *res = ot->resource;
  btrace("      ...running vote_ordered_location for ", res->name, "...");
  if (!(res->nature & NATURE_SELECTOR_MASK)) return 1;
  const relationship *kept = nullptr;
  const resource_structure *keptNode = nullptr;
  for (const relationship *rel = res->rels_out; rel; rel = rel->next_out) {
    if (rel->reltype != REL_SELECT || !rel->supporting) continue;
    btrace("         ...considering SELECT to ", rel->supporting->name, " (seq ", rel->order, ")...");
    const resource_structure *node = nullptr;
    if (const relationship *runsOn = findForwardRel(rel->supporting->rels_out, REL_RUNS_ON)) node = runsOn->supporting;
    if (node && find_resource(loclist, node) && (!kept || rel->order < kept->order)) {
      kept = rel;
      keptNode = node;
    }
  }
  if (kept)
    for (resource_list *entry = loclist; entry; entry = entry->next)
      if (entry->resource == keptNode) entry->votes++;
  return 1;
}

option_data *preferred_option(binding_problem *bp, option_table *ot, resource_structure *loc) {
  if (!bp || !ot) return nullptr;
  btrace("      ...selection policy for ", ot->resource->name, " is ", ot->resource->selPol, "...");
  option_data *od = nullptr;
  if (has(ot->resource->selPol, SELPOL_ORDERED)) od = pref_ordered_option(bp, ot, loc);
  // When the ordered search finds no option, the choice falls back to a random one among the
  // eligible options.
  return od ? od : pref_any_option(bp, ot, loc);
}

option_data *pref_ordered_option(binding_problem *bp, option_table *ot, resource_structure *loc) {
  if (!bp || !ot) return nullptr;
  const resource_structure *res = ot->resource;
  btrace("      ...running pref_ordered_option for ", res->name, "...");
  if (!(res->nature & NATURE_SELECTOR_MASK)) return nullptr;
  option_data *kept = nullptr;
  long keptOrder = 0;
  for (option_data *od = ot->options; od; od = od->next) {
    if (!eligible(od, loc)) continue;
    if (required_or_requested(od)) {
      btrace("         ...fast path for ", od->resource->name, "!");
      return od;
    }
    const relationship *rel = select_between(res, od->resource);
    if (!rel) continue;
    btrace("         ...considering SELECT to ", od->resource->name, " (seq ", rel->order, ")...");
    if (!kept || rel->order < keptOrder) {
      kept = od;
      keptOrder = rel->order;
    }
  }
  return kept;
}

option_data *pref_any_option(binding_problem *bp, option_table *ot, resource_structure *loc) {
  if (!bp || !ot) return nullptr;
  btrace("      ...random selection...");
  long count = 0;
  for (option_data *od = ot->options; od; od = od->next) {
    if (!eligible(od, loc)) continue;
    if (required_or_requested(od)) {
      btrace("         ...fast path for ", od->resource->name, "!");
      return od;
    }
    btrace("            ...", od->resource->name, " eligible (", hex8{od->option_state}, ")...");
    ++count;
  }
  btrace("            ...", count, " options available...");
  if (count == 0) return nullptr;
  // The number runs from 1 to count: with 3 options and a random value of 7, 7 % 3 + 1 = 2 takes
  // the second. A single option uses up no random number.
  const long chosen = count > 1 ? static_cast<long>(binder_random() % static_cast<unsigned long>(count)) + 1 : 1;
  btrace("            ...selected number ", chosen, "...");
  long seen = 0;
  for (option_data *od = ot->options; od; od = od->next) {
    if (!eligible(od, loc) || required_or_requested(od)) continue;
    if (++seen == chosen) {
      btrace("            ...returning ", od->resource->name, "...");
      return od;
    }
    btrace("            ...skipping ", od->resource->name, "...");
  }
  btrace("            ...fell out of the loop!");
  return nullptr;
}

int bind_anti_collocated(binding_problem *bp, long csg) {
  if (!bp || csg < 1 || csg > bp->num_csg - 1) return BIND_ERROR;
  const std::vector<option_table *> &tables = tables_in_csg(bp, csg);
  // Unique members go first; multiple members then choose from what those decisions leave open.
  for (option_table *ot : tables) {
    if (!ot->unique) continue;
    btrace("   ...found unique member ", ot->resource->name, "...");
    int result = bind_unique_resource(bp, ot);
    if (result != BIND_OK) return result;
  }
  for (option_table *ot : tables) {
    if (ot->unique) continue;
    btrace("   ...found multiple member ", ot->resource->name, "...");
    int result = bind_multiple_resource(bp, ot);
    if (result != BIND_OK) return result;
  }
  return BIND_OK;
}

int bind_unique_resource(binding_problem *bp, option_table *ot) {
  if (!bp || !ot) return BIND_ERROR;
  for (option_data *od = ot->options; od; od = od->next) {
    if (!has(od->option_state, OPT_REQUIRED)) continue;
    btrace("      ...binding to required location ", od->location->name, "...");
    btrace("         ...already bound...");
    return BIND_OK;
  }
  int result = BIND_OK;
  // Each refused option is undone and marked a bad choice, which makes it ineligible for the next
  // search. The options therefore run out, and the loop ends with either a bind or a refusal.
  while (result == BIND_OK) {
    option_data *od = preferred_option(bp, ot, nullptr);
    if (!od) break;
    btrace("      ...binding to preferred location ", od->location->name, "...");
    int decided = decision_bind(bp, ot, od);
    if (decided == BIND_OK) return BIND_OK;
    if (decided == BIND_ERROR) return BIND_ERROR;
    undecide_bind(bp, ot, od);
    result = decision_bad_choice(bp, ot, od);
  }
  if (result != BIND_OK) return result;
  btrace("      ...no binding location found!");
  return BIND_REFUSED;
}

int bind_multiple_resource(binding_problem *bp, option_table *ot) {
  if (!bp || !ot) return BIND_ERROR;
  long bound = 0;
  // Existing binds count towards the target, so a repeat after backtracking only tops up: with 2
  // bound and a target of 3, one more is needed.
  for (option_data *od = ot->options; od; od = od->next)
    if (has(od->option_state, OPT_BIND_HERE)) ++bound;
  int result = BIND_OK;
  int made = 0;
  while (result == BIND_OK) {
    option_data *od = preferred_option(bp, ot, nullptr);
    if (!od || (bound >= ot->instances && !required_or_requested(od))) break;
    btrace("      ...binding to location ", od->location->name, "...");
    result = decision_bind(bp, ot, od);
    if (result != BIND_ERROR) {
      bp->sequence--;
      ++bound;
      ++made;
    }
  }
  if (made) bp->sequence++;
  btrace("      ...", bound, " instances bound; target ", ot->instances, "...");
  if (bound < ot->instances) {
    btrace("      ...insufficient binding locations found!");
    result = BIND_REFUSED;
  }
  return result;
}

// Undoes the latest decision that bound something, marks its options as bad choices and returns
// the subgroup to resume from, or -1 when none is left. If decision 5 was only a bad choice and 4
// was a bind in subgroup 2, the first round removes 5, and the second unbinds 4 and returns 2.
long backtrack(binding_problem *bp) {
  if (!bp) return 0;
  long csg = -1;
  bool abort = false;
  while (csg == -1 && bp->sequence > 0 && !abort) {
    btrace("   ...backtracking decision ", bp->sequence, "...");
    for (const option_table *ot = bp->opt; ot && binderTracing(); ot = ot->next)
      btrace("      ...option sequence ", ot->sequence, " for ", ot->resource->name, "...");
    // The walk goes on after a hit, because binds made as one step can lie in several tables.
    for (option_table *ot = bp->opt; ot && !abort; ot = ot->next) {
      if (ot->sequence != bp->sequence) continue;
      for (option_data *od = ot->options; od && !abort; od = od->next) {
        if (od->sequence < bp->sequence || !has(od->option_state, OPT_BIND_HERE)) continue;
        btrace("      ...unbinding ", od->resource->name, " from ", od->location->name, "...");
        undecide_bind(bp, ot, od);
        if (decision_bad_choice(bp, ot, od) == BIND_OK) {
          csg = ot->resource->ct ? ot->resource->ct->const_subgroup : -1;
        } else {
          btrace("   ...cannot backtrack decision, aborting...");
          abort = true;
          // No bad choice was recorded to make up for the undone bind, so the counter is raised by
          // hand before everything is undone.
          bp->sequence++;
        }
      }
    }
    // An abort can follow a successful unbind in the same step, when csg is already set. That is
    // why abort is tested as well, and why csg goes back to -1 at the end.
    if (csg == -1 || abort) {
      long target;
      if (abort) {
        btrace("   ...backtracking all decisions, aborting...");
        target = 0;
      } else {
        btrace("   ...nothing unbound, backtracking further...");
        target = bp->sequence - 1;
      }
      undo_decisions_above(bp, target);
    }
  }
  if (abort) {
    csg = -1;
    btrace("   ...backtrack abort complete...");
  }
  btrace("   ...backtracked to decision ", bp->sequence, " (csg ", csg, ")");
  return csg;
}

}  // namespace zelbind
