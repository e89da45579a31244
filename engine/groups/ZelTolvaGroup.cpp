/*
 * Works out the status of a Tolva group and keeps it observing two kinds of partner besides its
 * plain members. A new partner is observed, a bound one that goes is released, and the group is
 * queued; evaluate() later reads the partners' variables and publishes one result. It counts the
 * members first and turns to the bound members only when there is no HasMember relationship at
 * all. Votes go out on the member path alone, so a pending order stays pending for as long as the
 * bound path is taken.
 */
#include "engine/groups/ZelTolvaGroup.h"

#include "engine/groups/ZelResourceGroupLinks.h"
#include "engine/model/ZelStructure.h"

namespace {

using Bit = ZelLogic::ObservedStatus::Bit;
using Num = ZelGroupStatusTable::Num;
using Relationship = ZelLogic::Relationship;

// Neither Unknown, SysGone, SoftDown, HardDown, StandBy nor Inhibited.
constexpr std::uint32_t cv_uDownBits = 0xC00F;
// Neither SysGone, HardDown, StandBy nor Inhibited (Null included).
constexpr std::uint32_t cv_uFailedBits = 0xC00A;

bool isSuspended(const ZelResource *resource) {
  return resource->getVariable(ZelLogic::SuspendedRegistrationFlag::cv_hVariableId) != 0;
}

std::uint32_t observedStatus(const ZelResource *resource) {
  return resource->getVariable(ZelLogic::ObservedStatus::cv_hVariableId);
}

// Calls fn with every unbroken partner of the relationship.
template <class Fn>
void forEachPartner(ZelRelationship *relationship, Fn fn) {
  // The callback takes no captures, so fn travels as the data pointer. It lives in this stack
  // frame, which is enough because the walk is over before the function returns.
  relationship->iterateLinks(
      [](ZelRelationship::Link *link, void *data) {
        if (!link->isBroken()) (*static_cast<Fn *>(data))(link->getLinkedResource());
        return 1;
      },
      &fn);
}

}  // namespace

void ZelTolvaGroup::linkObservedPartners() {
  linkPartners(Relationship::BindHasMember::cv_hId);
  linkPartners(Relationship::HasAlternative::cv_hId);
  ZelVotePassingGroup::linkObservedPartners();
}

void ZelTolvaGroup::relationshipEstablished(ZelRelationship *relationship, ZelResource *partner) {
  ZelVotePassingGroup::relationshipEstablished(relationship, partner);
  ZelImmStr::Handle *id = relationship->getId().getHandle();
  // Ids are compared as handles, not as text. Other relationships end here, after the base class
  // has dealt with them.
  if (id != Relationship::BindHasMember::cv_hId && id != Relationship::HasAlternative::cv_hId) return;
  if (partner == this) {
    // Observing itself would make the group's own status an input of its evaluation, so the link
    // is taken back and nothing is observed.
    removeLinkToItself(relationship);
    return;
  }
  observe(partner);
  queueForEvaluation();
}

void ZelTolvaGroup::relationshipRemoved(ZelRelationship *relationship, ZelResource *partner) {
  if (relationship->getId().getHandle() == Relationship::BindHasMember::cv_hId && partner != this) {
    // Without the observer role there is no observer link to undo. The group is queued all the
    // same, since one bound member fewer can change its status.
    if (getGroupObserverRole() != nullptr) partner->unlinkFromAgent(getGroupObserverRole(), this);
    queueForEvaluation();
  }
  ZelVotePassingGroup::relationshipRemoved(relationship, partner);
}

int ZelTolvaGroup::isOldMemberStillRequireObserving(ZelResource *member) {
  return hasRelationshipTo(ZelRelationship::FORWARD, Relationship::BindHasMember::cv_hId, member->getId().getHandle())
             ? 1
             : 0;
}

// Only "HasMember" members get the group's vote. Members joined by "bind/HasMember" get
// none: the desired status reaches them only through a propagation of "desiredStatus"
// that the policy program declares along that relationship.
bool ZelTolvaGroup::receivesGroupVote(GroupObserverLink *link) const {
  // Observer links also lead to bound members and alternatives, so the relationship is looked up
  // for each link. A member that is both bound and joined by "HasMember" gets the vote.
  return hasRelationshipTo(ZelRelationship::FORWARD, Relationship::HasMember::cv_hId,
                           link->getResource()->getId().getHandle());
}

std::uint32_t ZelTolvaGroup::countAlternativesUp() const {
  ZelRelationship *alternatives = locateRelationship(ZelRelationship::FORWARD, Relationship::HasAlternative::cv_hId);
  if (alternatives == nullptr) return 0;
  std::uint32_t up = 0;
  forEachPartner(alternatives, [&up](const ZelResource *alternative) {
    // A status of 0x0008 leaves 0 after the mask and is not up; 0x0010 leaves 0x0010 and is. Null
    // has no bit to leave, so it is not up either.
    if (!isSuspended(alternative) && (observedStatus(alternative) & ~cv_uDownBits) != 0) ++up;
  });
  return up;
}

void ZelTolvaGroup::evaluateBoundMembers(ZelRelationship *bound) {
  ZelGroupStatusTable table;
  bound->iterateLinks(
      [](ZelRelationship::Link *link, void *data) {
        auto &counted = *static_cast<ZelGroupStatusTable *>(data);
        if (link->isBroken() || isSuspended(link->getLinkedResource())) return 1;
        // Unknown and SoftDown are outside the failed mask and count for optional members too. A
        // Null status leaves 0 and counts only for a mandatory member.
        const ZelResource *member = link->getLinkedResource();
        const std::uint32_t status = observedStatus(member);
        // The mandatory flag, another variable to read, matters only for a failed member.
        if ((status & ~cv_uFailedBits) != 0 || member->getVariable(ZelLogic::BindingMandatory::cv_hVariableId) != 0)
          counted.add(status);
        return 1;
      },
      &table);
  const std::uint32_t up = table.up();
  std::uint32_t status = up > 0 ? Bit::Stopping : Bit::Unknown;
  // The first state found wins, however many members report another: one StandBy beside three
  // HardDown members gives StandBy. SoftDown comes last, applies only when no member is up, and
  // leaves the start flag alone.
  if (table[Num::StandBy] > 0) {
    status = Bit::StandBy;
    table.startFlag = 0;
  } else if (table[Num::HardDown] > 0) {
    status = Bit::HardDown;
    table.startFlag = 0;
  } else if (table[Num::Unknown] > 0) {
    status = Bit::Unknown;
    table.startFlag = 0;
  } else if (table[Num::SysGone] > 0) {
    status = Bit::SysGone;
    table.startFlag = 0;
  } else if (table[Num::SoftDown] > 0 && up == 0) {
    status = Bit::SoftDown;
  }
  setGroupStatusVariables(status, startableFlag(table.startFlag), 0, 0);
}

void ZelTolvaGroup::evaluate() {
  if (!startEvaluation()) return;
  const std::uint32_t alternativesUp = countAlternativesUp();
  ZelGroupStatusTable table;
  // This is false only when the relationship is missing. One whose links are all broken is still
  // there and keeps the group off the bound path.
  if (!countMembers(Relationship::HasMember::cv_hId, table, Suspension::always)) {
    if (ZelRelationship *bound = locateRelationship(ZelRelationship::FORWARD, Relationship::BindHasMember::cv_hId)) {
      evaluateBoundMembers(bound);
      return;
    }
  }
  bool hardDownRule = false;
  std::uint32_t status = table.derive(ZelGroupStatusTable::Variant::Tolva, hardDownRule);
  // Tested before Problem can replace the status: a group whose members give HardDown is not
  // startable, even if an alternative is up and the group reports Problem.
  if (isDownForStart(status) || hardDownRule) table.startFlag = 0;
  propagateGroupVotes();
  if (alternativesUp > 0) status = Bit::Problem;
  setGroupStatusVariables(status, startableFlag(table.startFlag), table.priorityToStart,
                          table[Num::HardDown] > 0 || hardDownRule ? 1 : 0);
}
