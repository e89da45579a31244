/*
 * Counts the members' states into a table for the derived groups to turn into a status, and hands
 * the group's own order down to the members as a vote. An evaluation begins with
 * startEvaluation(), which ends it early for a broken group. Automation orders and status changes
 * only queue the group, so they take effect at its next evaluation. The passive flag ties the
 * parts together: while it is set, startableFlag() does not report Inhibited and
 * propagateGroupVotes() stops before it reaches a member.
 */
#include "engine/groups/ZelVotePassingGroup.h"

#include <algorithm>

#include "engine/groups/ZelGroupPolicyText.h"
#include "engine/groups/ZelResourceGroupLinks.h"
#include "engine/groups/ZelResourceGroupRequest.h"
#include "engine/model/ZelStructure.h"

namespace {

using OrderId = ZelLogic::AgentRequest::DesiredStatus::OrderId;
using Bit = ZelLogic::ObservedStatus::Bit;

}  // namespace

// The result serves directly as the table's start flag. Only an exact Yes gives 1; any other value
// counts as not startable.
int ZelVotePassingGroup::checkGroupMembersStartability(const ZelResource *member) {
  return member->getVariable(ZelLogic::StartableStatus::cv_hVariableId) == ZelLogic::StartableStatus::Bit::Yes ? 1
                                                                                                                : 0;
}

// Compares whole values, not bits. SoftDown is not listed, so it does not by itself make a group
// unstartable.
bool ZelVotePassingGroup::isDownForStart(std::uint32_t status) {
  return status == Bit::Unknown || status == Bit::SysGone || status == Bit::HardDown || status == Bit::StandBy;
}

std::uint32_t ZelVotePassingGroup::startableFlag(unsigned startFlag) const {
  return iv_fPassive == 0 && startFlag == 0 ? ZelLogic::StartableGroupFlag::Bit::Inhibited
                                            : ZelLogic::StartableGroupFlag::Bit::Yes;
}

bool ZelVotePassingGroup::startEvaluation() {
  // This comes before the broken test, so a broken group leaves the queue as well.
  ZelStructure::current->removeFromGroupEvaluation(this);
  if (!isBroken()) return true;
  setGroupStatusVariables(Bit::Unknown, ZelLogic::StartableGroupFlag::Bit::Broken, 0xFFFFFFFF, 0);
  return false;
}

void ZelVotePassingGroup::countMember(ZelRelationship::Link *link, ZelGroupStatusTable &table,
                                      Suspension suspension) const {
  // There is no member to read behind a broken link, so the start flag and the priority stay as
  // they were.
  if (link->isBroken()) {
    --table.members;
    return;
  }
  const ZelResource *member = link->getLinkedResource();
  const std::uint32_t status = member->getVariable(ZelLogic::ObservedStatus::cv_hVariableId);
  const std::uint32_t num = ZelLogic::ObservedStatus::bit2num(status);
  const bool suspended = member->getVariable(ZelLogic::SuspendedRegistrationFlag::cv_hVariableId) != 0;
  const bool nullOrUnknown = num == ZelGroupStatusTable::Num::Null || num == ZelGroupStatusTable::Num::Unknown;
  // Under whenNullOrUnknown a suspended member that reports a state such as SoftDown still counts;
  // under always it does not.
  if (suspended && (suspension == Suspension::always || nullOrUnknown)) {
    --table.members;
  } else {
    table.add(status);
    // A winning vote to make the member available adds no priority. Otherwise the highest value
    // seen is kept: 0x2000 from the vote and 0x3000 from the member's variable give 0x3000.
    if (const Vote *vote = findWinningVote(member);
        vote != nullptr && vote->getOrderId() != OrderId::MakeAvailable && vote->getOrderId() != OrderId::MakeAvailableZR)
      table.priorityToStart = std::max(table.priorityToStart, vote->getEffectiveRequestPriority());
    table.priorityToStart =
        std::max(table.priorityToStart, member->getVariable(ZelLogic::Group::PriorityToStart::cv_hVariableId));
  }
  // Suspended members are asked too, even if they were not counted. Once one member gives 0, no
  // later one can set the flag back to 1.
  if (table.startFlag == 1) table.startFlag = checkGroupMembersStartability(member);
}

bool ZelVotePassingGroup::countMembers(ZelImmStr::Handle *relationshipId, ZelGroupStatusTable &table,
                                       Suspension suspension) const {
  ZelRelationship *relationship = locateRelationship(ZelRelationship::FORWARD, relationshipId);
  if (relationship == nullptr) return false;
  // Set before the walk because countMember() subtracts from it: 4 links, one broken and one left
  // out as suspended, end at 2.
  table.members = relationship->getNumberOfLinks();
  struct Walk {
    const ZelVotePassingGroup *group;
    ZelGroupStatusTable *table;
    Suspension suspension;
  } walk{this, &table, suspension};
  relationship->iterateLinks(
      [](ZelRelationship::Link *link, void *data) {
        const Walk &w = *static_cast<Walk *>(data);
        w.group->countMember(link, *w.table, w.suspension);
        return 1;
      },
      &walk);
  return true;
}

// Passing the vote on.

void ZelVotePassingGroup::takePendingOrder() {
  // 0 stands for no pending order. The id is cleared after use, or each evaluation would replace
  // the request again.
  if (iv_uGroupRequestOrderId == 0) return;
  replaceGroupRequest(iv_uGroupRequestOrderId);
  iv_uGroupRequestOrderId = 0;
}

bool ZelVotePassingGroup::receivesGroupVote(GroupObserverLink *) const { return true; }

bool ZelVotePassingGroup::placesVote(const Vote *) const { return true; }

int ZelVotePassingGroup::propagateGroupVotes() {
  // The pending order goes first, so that the MakeAvailable default applies only to a group that
  // still has no order. A passive group takes the order as well but hands nothing on.
  takePendingOrder();
  if (iv_fPassive != 0) return 1;
  if (getRequestedOrderId() == 0) replaceGroupRequest(OrderId::MakeAvailable);
  if (getNumberOfObserverLinks() == 0) return 0;
  Vote *vote = getGroupRequest()->getVote(getGroupRequest()->getOrderId());
  forEachObserverLink([this, vote](GroupObserverLink *link) {
    if (receivesGroupVote(link)) propagateMemberVote(link, vote);
  });
  return 1;
}

void ZelVotePassingGroup::propagateMemberVote(GroupObserverLink *link, Vote *vote) {
  ZelResource *member = link->getResource();
  // A vote already in place is left alone, so repeated evaluations do not disturb the member.
  // Otherwise the request's older votes are removed, even if placesVote() then holds the new one
  // back.
  if (vote->isUsedOn(member)) return;
  getGroupRequest()->removeVotes(member);
  if (placesVote(vote)) member->addVote(vote);
}

// Orders.

void ZelVotePassingGroup::processAutomationOrder(Order *order) {
  // There is room for one order: a second one before the next evaluation overwrites the first.
  iv_uGroupRequestOrderId = ZelLogic::AgentRole::GroupAutomater::OrderId::convertToRequestOrderId(order->getId());
  queueForEvaluation();
}

void ZelVotePassingGroup::observedStatusChanged(GroupObserverLink *) { queueForEvaluation(); }

// The passive policy.

int ZelVotePassingGroup::updatePassivePolicy(int value) {
  iv_fPassive = value;
  return iv_fPassive;
}

int ZelVotePassingGroup::setGroupPolicy(const char *policy) {
  ZelGroupPolicyText text;
  // Key and values must match exactly, in capitals. A text that is refused returns 0 before the
  // flag or the queue is touched.
  if (!text.parse(policy, ZelGroupPolicyText::valueStrippedLeading) || text.key != "PASSIVE") return 0;
  int value;
  if (text.value == "YES")
    value = 1;
  else if (text.value == "NO")
    value = 0;
  else if (text.value == "RESET" && acceptsPassiveReset())
    value = -1;
  else
    return 0;
  // The flag in force counts as well as the value: a reset to a configured NO gives 0 and keeps
  // the votes. A value of 0 removes none, even if an override still reports the group as passive.
  if (updatePassivePolicy(value) != 0 && value != 0 && getGroupRequest() != nullptr)
    getGroupRequest()->cleanupVotes();
  queueForEvaluation();
  return 1;
}

void ZelVotePassingGroup::queryGroupPolicy(Table &table) const {
  table.addRow();
  table.setData(0xC011, getId());
  table.setData(0xC040, 4U);
  table.addBlock();
  table.setData(0xC031, iv_fPassive != 0 ? "PASSIVE = YES" : "PASSIVE = NO");
}
