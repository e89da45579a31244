/*
 * Answers ordering questions with a depth-first search over relationships, groups and members, and
 * nesting questions by climbing to parent groups or descending through members. chkCirRel combines
 * the loop search with the stop-sequence check: first for the source against each target, then
 * again with each member of the source in the source's place. A Visited set belongs to one source
 * and is shared by the targets checked for it. The list copies are owned by local Copy objects, so
 * an early return lets go of them too.
 */
#include "daemon/model/RelationshipChecks.h"

#include <memory>
#include <unordered_set>
#include <vector>

#include "daemon/model/ManagedRelationship.h"
#include "daemon/model/RG.h"
#include "daemon/model/internal/ModelHelpers.h"
#include "daemon/support/OmbrelTrace.h"

namespace {

using Visited = std::unordered_set<const ResBase *>;

// The group an object stands for (a group stands for itself), or none.
RG *groupOf(ResBase *object) {
  if (object->getKind() == RESGROUP) return static_cast<RG *>(object);
  return static_cast<RG *>(object->nestedGroup());
}

// A walk copy of the relationships whose source the object is (a group's are those of the
// resource that stands for it); none for other kinds.
ResList *relationshipsOf(ResBase *object) {
  switch (object->getKind()) {
    case RESGROUP:
      return static_cast<RG *>(object)->getRelationships();
    case RESOURCE:
      return object->getPtr(SRC_OF, false, false);
    default:
      return nullptr;
  }
}

// Every target of a relationship, also those without state information yet.
ResList *targetsOf(ResBase *relationship) { return relationship->ResBase::getPtr(MBRS, false, false); }

// The cast is unchecked, so the argument must come from a list of relationships, as
// relationshipsOf returns.
RelType_t typeOf(ResBase *relationship) { return static_cast<ManagedRelationship *>(relationship)->getRelType(); }

bool isSkipped(const ResBase *relationship, const ManagedRelationship *skip) {
  return skip != nullptr && relationship == static_cast<const ResBase *>(skip);
}

// Whether a path of relationships of the type leads from `target` to `source`. Objects
// already expanded (in `visited`) are not expanded again: from them no path was found.
// The copies stay held until the walk ends, so that nothing it reaches goes meanwhile.
bool leadsBack(ResBase *source, uint32_t kind, uint32_t condition, ResBase *target, const ManagedRelationship *skip,
               Visited &visited) {
  // For source A and target B, with relationships B to C and C to A of the same type: B is
  // expanded and C pushed, then C is expanded, its target A equals the source, and the result is
  // true.
  std::vector<Copy> held;
  std::vector<ResBase *> pending{target};
  while (!pending.empty()) {
    ResBase *next = pending.back();
    pending.pop_back();
    if (next == nullptr || next->getKind() == EQUIVALENCY) continue;
    RG *group = groupOf(next);
    // A resource that stands for a group is replaced by the group, so both forms share one entry
    // in `visited` and are expanded once.
    ResBase *start = group != nullptr ? group : next;
    if (!visited.insert(start).second) continue;
    std::vector<ResBase *> collected;
    held.emplace_back(start->getPtr(MBRS, false, false));
    if (held.back() != nullptr) collected.assign(held.back()->begin(), held.back()->end());
    // The object itself is searched along with its members, because a relationship can start at
    // the group as well as at one of its members.
    collected.push_back(start);
    for (ResBase *object : collected) {
      Copy relationships(relationshipsOf(object));
      if (relationships == nullptr) continue;
      for (ResBase *relationship : *relationships) {
        const RelType_t type = typeOf(relationship);
        // Both kind and condition must match: a path that mixes conditions is not followed.
        if (isSkipped(relationship, skip) || type.Rel != kind || type.Cond != condition) continue;
        held.emplace_back(targetsOf(relationship));
        if (held.back() == nullptr) continue;
        for (ResBase *further : *held.back()) {
          // The source is recognised by identity and before the filters below, which would
          // otherwise drop a source that has no relationships or members yet.
          if (further == source) {
            traceInfo(2, "TOLVA::circularRel found from %s", nameOf(object));
            return true;
          }
          if (further->getKind() == EQUIVALENCY) continue;
          RG *furtherGroup = groupOf(further);
          // Only targets that can lead further are pushed: a group needs members, another object
          // needs relationships of its own or members.
          if (furtherGroup != nullptr && !furtherGroup->hasPtr(MBRS)) continue;
          if (furtherGroup == nullptr && !further->hasPtr(SRC_OF) && !further->hasPtr(MBRS)) continue;
          pending.push_back(further);
        }
      }
    }
  }
  return false;
}

// Whether one of `from`'s relationships of `kind` has `to` among its targets.
bool hasRelationshipTo(ResBase *from, uint32_t kind, ResBase *to, const ManagedRelationship *skip) {
  Copy relationships(relationshipsOf(from));
  if (relationships == nullptr) return false;
  for (ResBase *relationship : *relationships) {
    if (isSkipped(relationship, skip) || typeOf(relationship).Rel != kind) continue;
    // Only direct targets count here; unlike leadsBack, this follows no chain and opens no group.
    Copy targets(targetsOf(relationship));
    if (listed(targets.get(), to)) return true;
  }
  return false;
}

bool checkedTarget(ResBase *source, uint32_t kind, uint32_t condition, ResBase *target, const ManagedRelationship *skip,
                   Visited &visited) {
  return leadsBack(source, kind, condition, target, skip, visited) ||
         conflictInStopSeqRel(source, kind, condition, target, skip);
}

unsigned levelDown(RG *group, Visited &visited) {
  // A group met before adds 0, which also stops the recursion on a cycle. Otherwise the result is
  // the deepest nested branch plus one: a group holding G2, which holds G3, gives 1 for G3, 2 for
  // G2 and 3 for itself.
  if (!visited.insert(group).second) return 0;
  unsigned deepest = 0;
  Copy members(group->getPtr(MBRS, false, false));
  if (members != nullptr)
    for (ResBase *member : *members)
      if (auto *nested = static_cast<RG *>(member->nestedGroup())) {
        const unsigned below = levelDown(nested, visited);
        if (below > deepest) deepest = below;
      }
  return deepest + 1;
}

}  // namespace

bool chkCirRel(ResBase *source, uint32_t kind, uint32_t condition, const std::list<ResBase *> &targets,
               const ManagedRelationship *skip) {
  traceInfo(1, "TOLVA::chkCirRel source %s kind %u condition %u targets %zu", nameOf(source), kind, condition,
            targets.size());
  // The range test relies on the checked kinds having consecutive values from STARTAFTER to
  // FORCEDOWN.
  if (source == nullptr || targets.empty() || kind < STARTAFTER || kind > FORCEDOWN) return false;
  // One set serves all targets: whatever an earlier target expanded did not lead to this source,
  // so a later target need not expand it again.
  Visited visited;
  for (ResBase *target : targets)
    if (checkedTarget(source, kind, condition, target, skip, visited)) return true;
  RG *group = groupOf(source);
  Copy members((group != nullptr ? static_cast<ResBase *>(group) : source)->getPtr(MBRS, false, false));
  if (members == nullptr) return false;
  for (ResBase *member : *members) {
    // Each member needs a fresh set, because objects that do not lead to the group or to another
    // member may still lead to this one.
    Visited fromMember;
    for (ResBase *target : targets)
      if (checkedTarget(member, kind, condition, target, skip, fromMember)) {
        traceInfo(1, "TOLVA::chkCirRel found through member %s", nameOf(member));
        return true;
      }
  }
  return false;
}

bool circularRel(ResBase *source, uint32_t kind, uint32_t condition, ResBase *target, const ManagedRelationship *skip) {
  traceInfo(2, "TOLVA::circularRel source %s kind %u condition %u target %s", nameOf(source), kind, condition,
            nameOf(target));
  Visited visited;
  const bool found = leadsBack(source, kind, condition, target, skip, visited);
  traceInfo(2, "TOLVA::circularRel %s", found ? "found" : "not found");
  return found;
}

bool conflictInStopSeqRel(ResBase *source, uint32_t kind, uint32_t, ResBase *target, const ManagedRelationship *skip) {
  if (source == nullptr || target == nullptr) return false;
  // Depending on a target and stopping after it exclude each other, whichever was defined first.
  // Two objects that each stop after the other conflict as well, so STOPSAFTER is also looked up
  // in the opposite direction.
  switch (kind) {
    case DEPENDSON:
      return hasRelationshipTo(source, STOPSAFTER, target, skip);
    case STOPSAFTER:
      return hasRelationshipTo(source, DEPENDSON, target, skip) || hasRelationshipTo(target, STOPSAFTER, source, skip);
    default:
      return false;
  }
}

unsigned levelUp(RG *group) {
  Visited visited;
  unsigned levels = 0;
  // The insert ends the climb when a group turns up a second time, for example one that is its own
  // parent.
  for (RG *outer = group; outer != nullptr && visited.insert(outer).second; outer = outer->getRG()) ++levels;
  return levels;
}

unsigned levelDown(RG *group) {
  if (group == nullptr) return 0;
  Visited visited;
  return levelDown(group, visited);
}

// Adds the levels above and below the joint: an outer group at the second level and an inner group
// three levels deep give 2 + 3 = 5. A null group on either side adds 0.
unsigned nestLevel(RG *outer, RG *inner) {
  const unsigned up = levelUp(outer), down = levelDown(inner);
  traceInfo(1, "TOLVA::nestLevel outer %s %u inner %s %u", nameOf(outer), up, nameOf(inner), down);
  return up + down;
}
