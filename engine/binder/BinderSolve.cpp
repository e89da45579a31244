/*
 * Solves a binding problem by splitting it into its binding subgroups, solving each as a problem
 * of its own and merging the results. binder_resolve fills a sub-problem with resources, then
 * constraints, then groups, solves it, takes over its results and frees it. Solving first removes
 * groups in unknown state and resources without options, then alternates placement and relaxation
 * until placement succeeds or nothing is left to relax. An unsolved subgroup lowers the overall
 * result but does not stop the others, whereas a failed setup step ends the run.
 */
#include "engine/binder/BinderSolve.h"

#include "engine/binder/BinderActualization.h"
#include "engine/binder/BinderConstraints.h"
#include "engine/binder/BinderDiscovery.h"
#include "engine/binder/BinderDump.h"
#include "engine/binder/BinderMemory.h"
#include "engine/binder/BinderOptions.h"
#include "engine/binder/BinderPlacement.h"
#include "engine/binder/BinderRelaxation.h"
#include "engine/binder/BinderTrace.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace zelbind {

namespace {

bool is_membership(long reltype) { return reltype == REL_HAS_MEMBER || reltype == REL_BIND_HAS_MEMBER; }

// Traces the sub-problem's resources that a search for `member` passes over; true when found.
bool match_member(const binding_problem *sbp, const resource_structure *member) {
  const bool found = in_problem(sbp, member);
  if (binderTracing())
    for (const constraint_table *ct = sbp->mct; ct; ct = ct->next) {
      if (ct->resource == member) break;
      btrace("         ...not matched: ", ct->resource->name);
    }
  return found;
}

// The whole problem's group records in chain order, with the positions of each group's
// records, so that a sub-problem looks only at the groups of its own resources.
struct GroupIndex {
  std::vector<const group_data *> records;
  std::unordered_map<const resource_structure *, std::vector<std::size_t>> positions;

  explicit GroupIndex(const binding_problem *bp) {
    for (const group_data *gd = bp->groups; gd; gd = gd->next) {
      positions[gd->group].push_back(records.size());
      records.push_back(gd);
    }
  }

  // The records to consider for a sub-problem: all of them when traced (the trace shows every
  // one), else those of the groups that hold one of its resources.
  std::vector<const group_data *> candidates(const binding_problem *sbp) const {
    if (binderTracing()) return records;
    std::vector<std::size_t> picked;
    for (const constraint_table *ct = sbp->mct; ct; ct = ct->next)
      for (const relationship *rel = ct->resource->rels_in; rel; rel = rel->next_in) {
        if (!is_membership(rel->reltype)) continue;
        auto it = positions.find(rel->dependent);
        if (it != positions.end()) picked.insert(picked.end(), it->second.begin(), it->second.end());
      }
    // A group is picked once for each of its members in the sub-problem. Sorting positions
    // restores chain order and exposes the repeats: picks 4, 1, 4 become 1, 4.
    std::sort(picked.begin(), picked.end());
    picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
    std::vector<const group_data *> out;
    for (std::size_t k : picked) out.push_back(records[k]);
    return out;
  }
};

// One member in the sub-problem is enough to copy a group, and the break keeps a second match from
// adding it again for the same record.
bool copy_groups(const GroupIndex &index, binding_problem *sbp) {
  for (const group_data *gd : index.candidates(sbp)) {
    btrace("   ...considering group ", gd->group->name, "...");
    for (const relationship *rel = gd->group->rels_out; rel; rel = rel->next_out) {
      if (!is_membership(rel->reltype) || !rel->supporting) continue;
      btrace("      ...searching match for ", rel->supporting->name, "...");
      if (!match_member(sbp, rel->supporting)) continue;
      if (!addGroup(sbp, gd->group)) return false;
      btrace("      ...copied group ", gd->group->name, "...");
      break;
    }
  }
  btrace("...groups copied.");
  return true;
}

// Hands the solved sub-problem's results to the whole problem: its relationships after those
// of the earlier subgroups (`tail` is the end of that chain), its live tables at the front.
void hand_over(binding_problem *sbp, binding_problem *bp, relationship **&tail) {
  *tail = sbp->act_rels;
  while (*tail) tail = &(*tail)->next_act;
  // Detached because the caller frees the sub-problem next, while these relationships now belong
  // to the whole problem's chain.
  sbp->act_rels = nullptr;
  std::vector<option_table *> tables;
  for (option_table *ot = sbp->opt; ot; ot = ot->next) tables.push_back(ot);
  sbp->opt = nullptr;
  // Each table is linked at the front, so going backwards keeps the order: C, B, A are linked to
  // give A, B, C.
  for (auto it = tables.rbegin(); it != tables.rend(); ++it) link_live_table(bp, *it);
}

// Open means that another attempt is worthwhile; place_once returns it only after a successful
// relaxation.
enum class Outcome { Open, Solved, Abandoned };

// Makes one placement attempt. BIND_ERROR or a failed subgroup setup abandons the problem at once,
// while an ordinary failure goes to relaxation. If the online decision fails, the subgroup and
// offline steps are skipped.
Outcome place_once(binding_problem *bp) {
  btrace("Resetting contributions...");
  reset_contributions(bp);
  btrace("Checking online resources...");
  const int online = decide_online(bp);
  Outcome outcome = Outcome::Open;
  if (online == BIND_ERROR) {
    btrace("Decide_online messed up!");
    outcome = Outcome::Abandoned;
  } else {
    btrace(online == BIND_OK ? "Decide_online succeeded!" : "Decide_online failed!");
  }
  btrace("Assigning constraint subgroups...");
  if (online == BIND_OK && !set_const_subgroups(bp)) {
    btrace("Constraint subgroup setup failed");
    outcome = Outcome::Abandoned;
  }
  btrace("Checking Offline resources...");
  if (online == BIND_OK && outcome == Outcome::Open) {
    const int offline = decide_offline(bp);
    if (offline == BIND_ERROR) {
      btrace("Decide_offline screwed up!");
      outcome = Outcome::Abandoned;
    } else if (offline == BIND_OK) {
      btrace("Decide_offline succeeded!");
      outcome = Outcome::Solved;
    } else {
      btrace("Decide_offline failed!");
    }
  }
  dump_bp(bp, "Solution after decide offline");
  btrace("Checking for relaxation...");
  if (outcome == Outcome::Open && !relax(bp, 0)) outcome = Outcome::Abandoned;
  return outcome;
}

}  // namespace

// A live table without options can never be placed, so solve removes such resources before it
// tries placement.
int null_elements(const binding_problem *bp) {
  for (const option_table *ot = bp ? bp->opt : nullptr; ot; ot = ot->next)
    if (!ot->options) return 1;
  return 0;
}

int solve(binding_problem *bp) {
  if (!bp) return 0;
  dump_bp(bp, "Problem to solve");
  if (!build_options(bp) || !setup_contributions(bp)) return 0;
  btrace("Eliminating null elements...");
  // Collected first because discard_group moves records off the chain being read.
  std::vector<resource_structure *> unknown;
  for (const group_data *gd = bp->groups; gd; gd = gd->next)
    if (gd->group->observed_status & OBSERVED_UNKNOWN) unknown.push_back(gd->group);
  for (resource_structure *group : unknown) {
    btrace("Eliminating group ", group->name, " with observed state unknown");
    // The 1 lets members go even when they are required online.
    discard_group(bp, group, 1);
  }
  // Starts past the affinity stage, which edits constraint words only and so cannot help a
  // resource that has no options.
  bp->relax = 1;
  btrace("Resetting contributions BEFORE \"discard\"...");
  reset_contributions(bp);
  Outcome outcome = Outcome::Open;
  while (outcome == Outcome::Open && null_elements(bp)) {
    btrace("Eliminating null elements");
    if (!relax(bp, 1)) outcome = Outcome::Abandoned;
  }
  // Placement starts again from the mildest technique, so affinities are given up before resources
  // are.
  bp->relax = 0;
  while (outcome == Outcome::Open) outcome = place_once(bp);
  const int solved = outcome == Outcome::Solved ? 1 : 0;
  // Runs for a failed solution too, with the flag telling the two apart.
  actualize(bp, solved);
  dump_bp(bp, "Solution...");
  return solved;
}

int binder_resolve(binding_problem *bp) {
  if (!bp) return 0;
  // A single subgroup is solved in place, so there is nothing to copy or hand over.
  if (bp->num_bsg == 1) {
    btrace("Fastpath - only 1 sub group");
    return solve(bp) ? 1 : 0;
  }
  // Subgroups are numbered from 1, so slot 0 stays empty: three subgroups need four slots. A
  // resource numbered outside 1 to num_bsg joins no sub-problem.
  std::vector<std::vector<resource_structure *>> members(bp->num_bsg + 1);
  for (long i = 0; i < bp->num_res; ++i) {
    const long b = bp->mra[i]->bind_subgroup;
    if (b >= 1 && b <= bp->num_bsg) members[b].push_back(bp->mra[i]->resource);
  }
  const GroupIndex groups(bp);
  relationship **tail = &bp->act_rels;
  while (*tail) tail = &(*tail)->next_act;
  int result = 1;
  for (long b = 1; b <= bp->num_bsg; ++b) {
    btrace("Processing binding subgroup ", b, ":");
    binding_problem *sbp = nullptr;
    for (resource_structure *res : members[b]) {
      // Created with the first resource, so an empty subgroup allocates nothing and is skipped
      // below.
      if (!sbp) {
        sbp = new_bp();
        if (!sbp) return 0;
        sbp->master = bp;
      }
      if (!addRes(sbp, res)) {
        free_bp(sbp);
        return 0;
      }
      btrace("   ...added to sbp: ", res->name);
    }
    btrace("   ...resources copied.");
    if (!sbp) {
      btrace("...no resources!");
      continue;
    }
    if (!setup_constraints(sbp)) {
      free_bp(sbp);
      return 0;
    }
    btrace("   ...constraints setup.");
    if (!copy_groups(groups, sbp)) {
      free_bp(sbp);
      return 0;
    }
    // Results are handed over even when this fails, and the remaining subgroups are still solved.
    if (!solve(sbp)) result = 0;
    btrace("Solved!");
    // Has to precede free_bp, as it takes the relationships and live tables out of the
    // sub-problem.
    hand_over(sbp, bp, tail);
    free_bp(sbp);
    btrace("Freed!");
  }
  return result;
}

}  // namespace zelbind
