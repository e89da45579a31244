/*
 * Makes a problem easier to place by removing constraints, resources or groups, in stages that
 * bp->relax selects. relax runs the stages in turn until one reports progress. Removing a resource
 * marks it, moves its table from the live chain to the discard chain, clears its constraints and
 * then checks the resources it depended on for orphans. Removing a group does this for its members
 * and repeats for nested groups. Since a removal relinks the chains and can trigger others, the
 * loops walk snapshots and rely on the discarded mark to recognise what has already gone.
 */
#include "engine/binder/BinderRelaxation.h"

#include "engine/binder/BinderConstraints.h"
#include "engine/binder/BinderDecisions.h"
#include "engine/binder/BinderOptions.h"
#include "engine/binder/BinderTrace.h"

#include <algorithm>
#include <vector>

namespace zelbind {

namespace {

// Added to an emptied nested group, so a group at 10 moves to 30 and the next round of
// discard_groups turns to whatever is lowest then.
constexpr long PRIORITY_RAISE = 20;

bool is_discarded(const resource_structure *r) { return r->nature & NATURE_DISCARDED; }
bool is_membership(long reltype) { return reltype == REL_HAS_MEMBER || reltype == REL_BIND_HAS_MEMBER; }
bool is_bind_order(long reltype) {
  return reltype == REL_BIND_DEPENDS_ON || reltype == REL_BIND_STARTS_AFTER || reltype == REL_BIND_STOPS_AFTER ||
         reltype == REL_BIND_FORCE_DOWN;
}

bool member_of(const resource_structure *member, const resource_structure *group) {
  for (const relationship *rel = member->rels_in; rel; rel = rel->next_in)
    if (is_membership(rel->reltype) && rel->dependent == group) return true;
  return false;
}

// A copy is needed because discard_option overwrites ot->next; a walk along the live chain would
// continue into the discard chain.
std::vector<option_table *> live_tables(const binding_problem *bp) {
  std::vector<option_table *> tables;
  for (option_table *ot = bp->opt; ot; ot = ot->next) tables.push_back(ot);
  return tables;
}

std::vector<group_data *> live_groups(const binding_problem *bp) {
  std::vector<group_data *> groups;
  for (group_data *gd = bp->groups; gd; gd = gd->next) groups.push_back(gd);
  return groups;
}

// Clears both directions: the resource's own row, and the word that each referring row holds
// against this index.
void zero_constraints_of(binding_problem *bp, long index) {
  constraint_row *row = bp->mra[index]->rescon;
  if (!row) return;
  for (long k = 0; k < row->count; ++k) row->word[k] = 0;
  for (long k = 0; k < row->referrer_count; ++k)
    if (long *slot = row_constraint_slot(bp, row->referrers[k], index)) *slot = 0;
}

// Also true for a group without outgoing relationships; a null supporting resource counts as gone.
bool all_members_gone(const resource_structure *group) {
  for (const relationship *rel = group->rels_out; rel; rel = rel->next_out)
    if (rel->supporting && !is_discarded(rel->supporting)) return false;
  return true;
}

// Moves every record of the group, since one group may have several. After an unlink the link
// stays put, because it already names the next record.
void move_group_records(binding_problem *bp, const resource_structure *group) {
  for (group_data **link = &bp->groups; *link;) {
    group_data *gd = *link;
    if (gd->group != group) {
      link = &gd->next;
      continue;
    }
    *link = gd->next;
    gd->next = bp->gdiscard;
    bp->gdiscard = gd;
  }
}

bool any_top_level(const binding_problem *bp) {
  for (const group_data *gd = bp->groups; gd; gd = gd->next)
    if (gd->group->nature & NATURE_TOP_LEVEL) return true;
  return false;
}

// Raises an emptied nested group or discards an emptied top-level group.
void raise_or_discard(binding_problem *bp, group_data *gd, bool &raised, bool &discarded) {
  if (!(gd->group->nature & NATURE_TOP_LEVEL)) {
    gd->priority += PRIORITY_RAISE;
    raised = true;
  } else {
    discard_group(bp, gd->group, 1);
    discarded = true;
  }
}

// The snapshot can hold groups that an earlier iteration discarded, hence the mark test. A group
// raised in the first pass is above `low` by the second, so it is not raised twice in a round.
bool discard_members_of_low_groups(binding_problem *bp, long low, int not_online, bool &raised) {
  bool discarded = false;
  for (group_data *gd : live_groups(bp)) {
    if (gd->priority > low || is_discarded(gd->group)) continue;
    if (discard_non_mandatory(bp, gd->group, not_online)) discarded = true;
    if (all_members_gone(gd->group)) raise_or_discard(bp, gd, raised, discarded);
  }
  return discarded;
}

}  // namespace

int relax(binding_problem *bp, int not_online) {
  if (!bp) return 0;
  btrace("Relaxing problem...");
  int relaxed = 0;
  while (bp->relax < 3 && !relaxed) {
    btrace("   ...relaxation technique ", bp->relax, "...");
    switch (bp->relax) {
      case 0: relaxed = relax_affinities(bp); break;
      case 1: relaxed = discard_offline(bp, not_online); break;
      default: relaxed = discard_groups(bp); break;
    }
    // Stages 0 and 1 advance even on success, so each runs once. Stage 2 stays while it succeeds,
    // letting repeated calls remove more each time; its failure sets 3, and further calls return 0
    // until the caller resets the field.
    if (!relaxed || bp->relax < 2) bp->relax++;
  }
  btrace(relaxed ? "   ...relaxation successful!" : "   ...relaxation failed!");
  return relaxed;
}

int relax_affinities(binding_problem *bp) {
  if (!bp) return 0;
  btrace("   ...removing affinity and anti-affinity constraints...");
  if (!bp->mra) return 0;
  bool changed = false;
  for (long i = 0; i < bp->num_res; ++i) {
    constraint_row *row = bp->mra[i]->rescon;
    if (!row) return 0;
    for (long k = 0; k < row->count; ++k) {
      long &word = row->word[k];
      // Clears just the soft bit and leaves the other constraint bits of the word in force.
      if (word & CON_AFFINITY) word &= ~CON_AFFINITY;
      else if (word & CON_ANTI_AFFINITY) word &= ~CON_ANTI_AFFINITY;
      else continue;
      changed = true;
    }
  }
  return changed ? 1 : 0;
}

int discard_offline(binding_problem *bp, int discard_null_elements) {
  if (!bp) return 0;
  btrace("   ...removing desired offline resources...");
  bool tableDiscarded = false;
  for (option_table *ot : live_tables(bp))
    if (ot->resource->desired_status != 1 && discard_option(bp, ot) == 1) tableDiscarded = true;
  bool groupDiscarded = false;
  for (group_data *gd : live_groups(bp)) {
    if (gd->group->desired_status != 1 && discard_group(bp, gd->group, discard_null_elements)) groupDiscarded = true;
  }
  // A group removal on its own counts as progress only when it leaves no live groups; otherwise
  // relax moves on to the next technique.
  return tableDiscarded || (groupDiscarded && !bp->groups) ? 1 : 0;
}

// A result of 1 does not prove that the resource went: it is also returned for one already
// discarded and for an uncontrollable one that stays. Callers that need to know test the mark, as
// discard_non_mandatory does.
int discard_option(binding_problem *bp, option_table *ot) {
  if (!bp || !ot) return 0;
  resource_structure *r = ot->resource;
  if (is_discarded(r)) return 1;
  if ((r->nature & NATURE_UNCONTROLLABLE) && !(r->nature & NATURE_SELECTOR_MASK) &&
      (r->observed_status & OBSERVED_ONLINE_MASK)) {
    btrace("      ...resource ", r->name, "cannot be discarded (uncontrollable)...");
    return 1;
  }
  btrace("      ...discarding resource ", r->name, "...");
  // Set before the orphan check, which can call back into this method; the mark ends the recursion
  // when resources depend on each other in a circle.
  r->nature |= NATURE_DISCARDED;
  // Must come before the next pointer is reused for the discard chain.
  if (ot->owner == bp) unlink_live_table(bp, ot);
  ot->next = bp->discard;
  bp->discard = ot;
  // Without a constraint matrix, or with an index outside it, there are no words to clear.
  if (bp->mra && ot->master_index >= 0 && ot->master_index < bp->num_res) zero_constraints_of(bp, ot->master_index);
  return discard_orphans(bp, r);
}

// Follows bind-order relationships from a removed resource or group to free resources that may now
// serve nobody. Both callers mark `res` as discarded first, so it no longer counts as a live
// dependent.
int discard_orphans(binding_problem *bp, resource_structure *res) {
  if (!bp || !res) return 0;
  for (relationship *rel = res->rels_out; rel; rel = rel->next_out) {
    resource_structure *s = rel->supporting;
    if (!is_bind_order(rel->reltype) || !s || !(s->nature & NATURE_FREE) || is_discarded(s)) continue;
    bool orphan = true;
    for (const relationship *in = s->rels_in; in && orphan; in = in->next_in)
      if (is_bind_order(in->reltype) && in->dependent && !is_discarded(in->dependent)) orphan = false;
    // SELPOL_DROP_WITH_DEPENDENT overrides both reasons to keep the resource: it goes even if
    // another dependent is live or it is required online.
    if ((!orphan || s->required_online) && !(s->selPol & SELPOL_DROP_WITH_DEPENDENT)) {
      btrace("      ...keeping orphan ", s->name);
    } else {
      btrace("      ...discarding orphan ", s->name);
      discard_option(bp, table_of(bp, s));
    }
  }
  return 1;
}

int discard_non_mandatory(binding_problem *bp, resource_structure *group, int not_online) {
  if (!bp || !group) return 0;
  btrace("      ...discarding non-mandatory resources from group ", group->name, "...");
  bool any = false;
  for (option_table *ot : live_tables(bp)) {
    resource_structure *r = ot->resource;
    if (!member_of(r, group) || r->mandatory) continue;
    // With not_online set, active members are spared; discard_groups tries that milder form first.
    if ((r->observed_status & OBSERVED_ACTIVE_MASK) && not_online) continue;
    discard_option(bp, ot);
    if (is_discarded(r)) any = true;
  }
  return any ? 1 : 0;
}

int discard_group(binding_problem *bp, resource_structure *group, int discard_null_elements) {
  if (!bp || !group || is_discarded(group)) return 0;
  btrace("      ...discarding group ", group->name, "...");
  // Marked before the recursion below, so groups that contain each other are each handled once.
  group->nature |= NATURE_DISCARDED;
  for (option_table *ot : live_tables(bp)) {
    resource_structure *r = ot->resource;
    btrace("      ...checking ", r->name, "...");
    // A zero flag keeps members that are required online, even though their group goes.
    if (r->required_online && !discard_null_elements) {
      btrace("      ...checking ", r->name, " is required online ...");
      continue;
    }
    bool member = false;
    for (const relationship *rel = r->rels_in; rel; rel = rel->next_in) {
      btrace("         ...considering ", rel_name(rel->reltype), " from ", rel->dependent->name, "...");
      // The scan continues after a match so that the trace shows each incoming relationship.
      if (is_membership(rel->reltype) && rel->dependent == group) member = true;
    }
    if (member) discard_option(bp, ot);
  }
  for (relationship *rel = group->rels_out; rel; rel = rel->next_out) {
    btrace("      ...considering [for nested group removal] ", rel_name(rel->reltype), " to ", rel->supporting->name,
           "...");
    if (is_membership(rel->reltype) && (rel->supporting->nature & NATURE_GROUP))
      discard_group(bp, rel->supporting, discard_null_elements);
  }
  move_group_records(bp, group);
  discard_orphans(bp, group);
  return 1;
}

// Escalates at the lowest priority: inactive non-mandatory members, then active ones, then whole
// non-mandatory groups, then what is left. It stops after the first step that discards something,
// and starts another round only when groups were merely raised.
int discard_groups(binding_problem *bp) {
  if (!bp || !bp->groups) return 0;
  bool discarded = false;
  bool raised = true;
  while (raised && !discarded && bp->groups) {
    raised = false;
    // Recomputed each round because raising changes it: with a nested group at 10 and another
    // group at 20, raising the first to 30 makes 20 the new minimum.
    long low = bp->groups->priority;
    for (const group_data *gd = bp->groups; gd; gd = gd->next) low = std::min(low, gd->priority);
    btrace("   ...removing low priority non-mandatory [not-online] resources and groups...");
    discarded = discard_members_of_low_groups(bp, low, 1, raised);
    if (!discarded) {
      btrace("   ...removing low priority non-mandatory [all] resources and groups...");
      discarded = discard_members_of_low_groups(bp, low, 0, raised);
    }
    if (!discarded)
      for (group_data *gd : live_groups(bp))
        if (gd->priority <= low && !gd->group->mandatory && discard_group(bp, gd->group, 1)) discarded = true;
    // An undiscarded group still at the lowest priority here is mandatory, as the step above would
    // have removed it otherwise.
    if (!discarded)
      for (group_data *gd : live_groups(bp))
        if (gd->priority <= low && !is_discarded(gd->group)) raise_or_discard(bp, gd, raised, discarded);
    // Groups that hold each other have no top level; raising them would never end.
    if (raised && !discarded && !any_top_level(bp)) break;
  }
  return discarded ? 1 : 0;
}

}  // namespace zelbind
