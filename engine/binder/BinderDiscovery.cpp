/*
 * Builds a binding problem from an array of resources and numbers its binding subgroups.
 * binder_discovery runs the steps in a fixed order: addRes chains the inputs, expand_list follows
 * their relationships to add more, and cullRes takes out nodes, groups and some fixed resources.
 * setup_constraints comes next, because set_bind_subgroups works by index through bp->mra and
 * reads the constraint rows. The steps share the chain at bp->mct and the pointer res->ct back
 * into it, which addRes and unlink_entry change together. A step that returns 0 ends the run, and
 * the problem is freed.
 */
#include "engine/binder/BinderDiscovery.h"

#include "engine/binder/BinderConstraints.h"
#include "engine/binder/BinderMemory.h"
#include "engine/binder/BinderTrace.h"

#include <algorithm>
#include <vector>

namespace zelbind {

namespace {

bool is_membership(long reltype) { return reltype == REL_HAS_MEMBER || reltype == REL_BIND_HAS_MEMBER; }

bool is_bind_order(long reltype) {
  return reltype == REL_BIND_DEPENDS_ON || reltype == REL_BIND_STARTS_AFTER || reltype == REL_BIND_STOPS_AFTER ||
         reltype == REL_BIND_FORCE_DOWN;
}

// Kinds along which expansion pulls in the dependent: all but RunsOn and the actualized ones.
bool pulls_dependent(long reltype) {
  // A numeric range test: a kind numbered between these two is pulled in without any change here,
  // so renumbering the kinds changes what expansion reaches.
  return (reltype >= REL_HAS_MEMBER && reltype <= REL_SELECT) || reltype == REL_BIND_STOPS_AFTER ||
         reltype == REL_BIND_FORCE_DOWN;
}

// Only REL_HAS_MEMBER counts as a parent, so a group held through REL_BIND_HAS_MEMBER alone still
// gets a subgroup number of its own.
bool is_top_level(const resource_structure *group) {
  for (const relationship *rel = group->rels_in; rel; rel = rel->next_in)
    if (rel->reltype == REL_HAS_MEMBER) return false;
  return true;
}

long &bsg(binding_problem *bp, long i) { return bp->mra[i]->bind_subgroup; }

void trace_assigned(const resource_structure *res, long number) {
  btrace("...assigned resource ", res->name, " to binding subgroup ", number, "...");
}

// Descends into nested groups by REL_HAS_MEMBER but numbers resources only by REL_BIND_HAS_MEMBER.
// A resource reached from two top-level groups keeps the number written last.
void prime(binding_problem *bp, resource_structure *group, long bg, std::vector<resource_structure *> &visited) {
  if (std::find(visited.begin(), visited.end(), group) != visited.end()) return;  // membership cycle
  visited.push_back(group);
  for (relationship *rel = group->rels_out; rel; rel = rel->next_out) {
    resource_structure *target = rel->supporting;
    if (!target) continue;
    if (rel->reltype == REL_HAS_MEMBER && (target->nature & NATURE_GROUP)) {
      prime(bp, target, bg, visited);
    } else if (rel->reltype == REL_BIND_HAS_MEMBER && (target->nature & NATURE_OPTIONS_MASK) &&
               in_problem(bp, target)) {
      target->ct->bind_subgroup = bg;
    }
  }
}

// The highest binding subgroup above `b` among the supporters that resource i waits for.
long highest_supporter_subgroup(binding_problem *bp, long i, long b) {
  // 0 stands for "none above b", which cannot clash with a real subgroup because the numbering
  // starts at 1.
  long highest = 0;
  for (relationship *rel = bp->mra[i]->resource->rels_out; rel; rel = rel->next_out) {
    if (!is_bind_order(rel->reltype) || !in_problem(bp, rel->supporting)) continue;
    long s = rel->supporting->ct->bind_subgroup;
    if (s > b && s > highest) highest = s;
  }
  return highest;
}

}  // namespace

// The entry must point back at both bp and res, so a resource whose ct belongs to another problem
// does not count as present.
bool in_problem(const binding_problem *bp, const resource_structure *res) {
  return bp && res && res->ct && res->ct->owner == bp && res->ct->resource == res;
}

binding_problem *binder_discovery(resource_structure *resList, long count) {
  btrace("Invoking binder compiled:", __DATE__ " " __TIME__);
  if (!resList || count <= 0) return nullptr;
  binding_problem *bp = new_bp();
  if (!bp) return nullptr;
  bool ok = true;
  for (long k = 0; k < count && ok; ++k) ok = addRes(bp, &resList[k]) == 1;
  ok = ok && expand_list(bp) && cullRes(bp);
  if (ok && bp->num_res != 0) ok = setup_constraints(bp) && set_bind_subgroups(bp);
  // A problem that culling has emptied is given up in the same way as a failed step, so the caller
  // gets either null or at least one resource.
  if (!ok || bp->num_res == 0) {
    free_bp(bp);
    return nullptr;
  }
  bp->problem_state = 1;
  return bp;
}

// Succeeds without a second entry when the resource is already present. New entries go to the
// tail, which expand_list depends on; 0 means a null argument or no binder memory.
int addRes(binding_problem *bp, resource_structure *res) {
  if (!bp || !res) return 0;
  if (in_problem(bp, res)) return 1;
  constraint_table *ct = new_ct(res);
  if (!ct) return 0;
  ct->owner = bp;
  if (bp->mct_last) bp->mct_last->next = ct;
  else bp->mct = ct;
  bp->mct_last = ct;
  bp->num_res++;
  res->ct = ct;
  return 1;
}

namespace {

// Takes the entry after `prev` (the head when null) out of the chain.
void unlink_entry(binding_problem *bp, constraint_table *prev, constraint_table *ct) {
  if (prev) prev->next = ct->next;
  else bp->mct = ct->next;
  if (bp->mct_last == ct) bp->mct_last = prev;
  // free_ct frees along the next chain, so without this cut it would release every entry behind
  // this one as well.
  ct->next = nullptr;
  ct->resource->ct = nullptr;
  free_ct(ct);
  bp->num_res--;
}

}  // namespace

// Returns 1 even when the resource was not in the chain; 0 is only for null arguments.
int removeRes(binding_problem *bp, resource_structure *res) {
  if (!bp || !res) return 0;
  constraint_table *prev = nullptr;
  for (constraint_table *ct = bp->mct; ct; prev = ct, ct = ct->next)
    if (ct->resource == res) {
      unlink_entry(bp, prev, ct);
      break;
    }
  return 1;
}

int hasGroup(const binding_problem *bp, const resource_structure *group) {
  if (!bp) return 0;
  for (const group_data *gd = bp->groups; gd; gd = gd->next)
    if (gd->group == group) return 1;
  return 0;
}

int addGroup(binding_problem *bp, resource_structure *group) {
  if (!bp || !group) return 0;
  btrace("      ...Adding group ", group->name, "...");
  group_data *gd = new_gd(group);
  if (!gd) return 0;
  gd->next = bp->groups;
  // The group is linked in before its parents are visited, so hasGroup stops the recursion when
  // memberships form a cycle.
  bp->groups = gd;
  for (relationship *rel = group->rels_in; rel; rel = rel->next_in)
    if (is_membership(rel->reltype) && rel->dependent && !hasGroup(bp, rel->dependent) &&
        !addGroup(bp, rel->dependent))
      return 0;
  return 1;
}

int expand_list(binding_problem *bp) {
  if (!bp) return 0;
  // The chain grows while it is walked: addRes appends behind ct, so added resources are expanded
  // in their turn and one pass reaches everything connected.
  for (constraint_table *ct = bp->mct; ct; ct = ct->next) {
    resource_structure *res = ct->resource;
    for (relationship *rel = res->rels_out; rel; rel = rel->next_out)
      if (rel->supporting && !addRes(bp, rel->supporting)) return 0;
    for (relationship *rel = res->rels_in; rel; rel = rel->next_in)
      if (pulls_dependent(rel->reltype) && rel->dependent && !addRes(bp, rel->dependent)) return 0;
  }
  return 1;
}

int cullRes(binding_problem *bp) {
  if (!bp) return 0;
  constraint_table *prev = nullptr;
  constraint_table *ct = bp->mct;
  while (ct) {
    // Saved first, because unlink_entry clears ct->next and frees the entry.
    constraint_table *next = ct->next;
    resource_structure *res = ct->resource;
    bool cull = true;
    if (res->nature & NATURE_NODE) {
      btrace("Culled Node ", res->name);
    } else if (res->nature & NATURE_GROUP) {
      btrace("Culled Group ", res->name);
      // The group leaves the resource chain but lives on in bp->groups, where set_bind_subgroups
      // looks for the top-level ones.
      if (!addGroup(bp, res)) return 0;
    } else if ((res->nature & NATURE_FIXED) && findBackwardRel(res->rels_in, REL_SELECT) &&
               !findBackwardRel(res->rels_in, REL_BIND_HAS_MEMBER)) {
      btrace("Culled selectable resource ", res->name);
    } else {
      cull = false;
    }
    if (cull) unlink_entry(bp, prev, ct);
    else prev = ct;
    ct = next;
  }
  return 1;
}

int prime_bind_subgroup(binding_problem *bp, resource_structure *group, long bg) {
  if (!bp || !group) return 0;
  std::vector<resource_structure *> visited;
  prime(bp, group, bg, visited);
  return 1;
}

int set_bind_subgroups(binding_problem *bp) {
  if (!bp || !bp->mra) return 0;
  btrace("...priming up binding subgroups...");
  long number = 0;
  for (group_data *gd = bp->groups; gd; gd = gd->next) {
    if (!is_top_level(gd->group)) continue;
    gd->group->nature |= NATURE_TOP_LEVEL;
    prime_bind_subgroup(bp, gd->group, ++number);
  }
  // Numbers up to `number` belong to groups; fresh is the next unused one. With two top-level
  // groups it starts at 3: an unnumbered resource 0 takes 3, and an unnumbered resource 1 takes 4
  // but falls back to 3 if its row names resource 0, leaving 4 for the next.
  long fresh = number + 1;
  btrace("...setting up binding subgroups...");
  for (long i = 0; i < bp->num_res; ++i) {
    if (bsg(bp, i) == 0) bsg(bp, i) = fresh;
    const constraint_row *row = bp->mra[i]->rescon;
    for (long k = 0; row && k < row->count; ++k) {
      long j = row->index[k];
      if (bsg(bp, j) == bsg(bp, i)) continue;
      resource_structure *ri = bp->mra[i]->resource;
      resource_structure *rj = bp->mra[j]->resource;
      if (j < i) {
        if (bsg(bp, i) == fresh) {
          bsg(bp, i) = bsg(bp, j);
          trace_assigned(ri, bsg(bp, i));
        } else {
          merge_bind_subgroups(bp, rj, ri);
        }
      } else if (bsg(bp, j) == 0) {
        bsg(bp, j) = bsg(bp, i);
        trace_assigned(rj, bsg(bp, j));
      } else {
        // Both sides have numbers, so the whole subgroup of i moves to that of j, including
        // resources that took their number from i earlier in this row.
        merge_bind_subgroups(bp, rj, ri);
      }
    }
    btrace("...resource ", bp->mra[i]->resource->name, " in binding subgroup ", bsg(bp, i), "...");
    // Used up only if i still holds it; after a fallback or a merge the same number is offered
    // again.
    if (bsg(bp, i) == fresh) fresh++;
  }
  // The highest number handed out, not a count of filled subgroups: a merge leaves the dropped
  // number without resources.
  bp->num_bsg = fresh - 1;
  if (bp->num_bsg > 1) sort_bind_subgroups(bp);
  return 1;
}

int merge_bind_subgroups(binding_problem *bp, resource_structure *new_, resource_structure *sac_) {
  if (!in_problem(bp, new_) || !in_problem(bp, sac_)) return 0;
  // Both numbers are copied before the loop, which overwrites the one in sac_ itself.
  const long keep = new_->ct->bind_subgroup;
  const long drop = sac_->ct->bind_subgroup;
  for (long i = 0; i < bp->num_res; ++i) {
    if (bsg(bp, i) != drop) continue;
    bsg(bp, i) = keep;
    btrace("...moved resource ", bp->mra[i]->resource->name, " to binding subgroup ", keep, "...");
  }
  return 1;
}

int swap_bind_subgroups(binding_problem *bp, long one, long two) {
  if (!bp || !bp->mra) return 0;
  btrace("   ...swapping bind subgroups ", one, " and ", two, "...");
  for (long i = 0; i < bp->num_res; ++i) {
    if (bsg(bp, i) == one) bsg(bp, i) = two;
    else if (bsg(bp, i) == two) bsg(bp, i) = one;
  }
  return 1;
}

// Closes the gap that sac leaves: combining 1 and 2 out of 4 turns 3 into 2 and 4 into 3.
int combine_bind_subgroups(binding_problem *bp, long base, long sac) {
  if (!bp || !bp->mra) return 0;
  btrace("   ...combining bind subgroups ", base, " and ", sac, "...");
  for (long i = 0; i < bp->num_res; ++i) {
    if (bsg(bp, i) == sac) bsg(bp, i) = base;
    if (bsg(bp, i) > sac) bsg(bp, i)--;
  }
  bp->num_bsg--;
  return 1;
}

// Swaps a subgroup with the highest one it waits for and starts over, until none waits for a
// higher number. Subgroups that wait for each other would swap forever, so after num_bsg swaps the
// next conflict combines the pair. With two such subgroups, swaps 1 and 2 change nothing for good,
// the third conflict combines them, and num_bsg of 1 ends the loop.
int sort_bind_subgroups(binding_problem *bp) {
  if (!bp || !bp->mra) return 0;
  btrace("...sorting bind subgroups...");
  long swaps = 0;
  bool changed = true;
  while (changed && bp->num_bsg > 1) {
    changed = false;
    // Rebuilt on each pass, because a swap or a combination has changed the numbers it is sorted
    // by.
    std::vector<std::vector<long>> members(bp->num_bsg + 1);
    for (long i = 0; i < bp->num_res; ++i)
      if (bsg(bp, i) >= 1 && bsg(bp, i) <= bp->num_bsg) members[bsg(bp, i)].push_back(i);
    for (long b = 1; b <= bp->num_bsg && !changed; ++b) {
      for (long i : members[b]) {
        long h = highest_supporter_subgroup(bp, i, b);
        if (h == 0) continue;
        if (++swaps <= bp->num_bsg) {
          swap_bind_subgroups(bp, b, h);
        } else {
          combine_bind_subgroups(bp, b, h);
          swaps = 0;
        }
        changed = true;
        break;
      }
    }
  }
  return 1;
}

}  // namespace zelbind
