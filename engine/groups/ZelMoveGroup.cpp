/*
 * Evaluates a group that needs one member up and picks members by an adjusted preference. A status
 * change on a member's link queues the group. The evaluation first counts viable members, then per
 * link adjusts the preference, counts the status and lowers the group's priority to start. The
 * status is derived from those counts, votes go out by the new preferences, and the result is
 * published together with the recovery or normal mode.
 */
#include "engine/groups/ZelMoveGroup.h"

#include <algorithm>

#include "engine/groups/ZelGroupArithmetic.h"
#include "engine/groups/ZelResourceGroupRequest.h"
#include "engine/model/ZelStructure.h"

namespace {

using Bit = ZelLogic::ObservedStatus::Bit;
using Num = ZelLogic::ObservedStatus::Num;
using OrderId = ZelLogic::AgentRequest::DesiredStatus::OrderId;

bool isOneOf(std::uint32_t status, std::initializer_list<std::uint32_t> statuses) {
  return std::find(statuses.begin(), statuses.end(), status) != statuses.end();
}

bool asksUp(const ZelAgent::Request::Vote *vote) {
  return vote->getOrderId() == OrderId::MakeAvailable || vote->getOrderId() == OrderId::MakeAvailableZR;
}

std::uint32_t variableOf(const ZelResource *resource, ZelImmStr::Handle *variable) {
  return resource->getVariable(variable);
}

}  // namespace

// Lives for one evaluation. The priority starts at the largest value because members can just
// lower it; it stays there if no member qualifies.
struct ZelMoveGroup::Record {
  std::uint32_t count[ZelLogic::ObservedStatus::_TOTAL_] = {};
  std::uint32_t members = 0;
  unsigned startFlag = 1;
  std::uint32_t priorityToStart = 0xFFFFFFFF;
};

int ZelMoveGroup::SelectionKeyOps::compare(const Key &key, const Elem &elem) {
  return zelCompareInt32(key, getKey(elem));
}

ZelMoveGroup::ZelMoveGroup(ZelConfig::Source *source) : ZelBasicGroup(source) {}

ZelMoveGroup::~ZelMoveGroup() {
  removeAllSelectedMembers();
  cleanupGroupMemberPolicies();
}

// One available member is enough, so the member count passed in is ignored.
std::uint32_t ZelMoveGroup::adjustAvailTarget(std::uint32_t) { return 1; }

std::uint32_t ZelMoveGroup::adjustSatisTarget() { return 1; }

void ZelMoveGroup::setGroupStatusVariables(std::uint32_t status, std::uint32_t startable,
                                           std::uint32_t priorityToStart, int fHardDown) {
  ZelBasicGroup::setGroupStatusVariables(status, startable, priorityToStart, fHardDown);
  const std::uint32_t mode = iv_fRecoveryMode != 0 ? ZelLogic::Group::Mode::Bit::Recovery
                                                   : ZelLogic::Group::Mode::Bit::Normal;
  setVariable(ZelLogic::Group::Mode::cv_hVariableId, mode, ZelLogic::Group::Mode::getText(mode),
              writerRecordHistory());
}

ZelAgent::Link *ZelMoveGroup::createObserverLink(RoleLinks *roleLinks, ZelResource *member) {
  // The policy is looked up by member id when the link is made, so the evaluation reads it from
  // the link.
  return MoveGroupObserverLink::cv_factory.newLink(roleLinks, member,
                                                   locateGroupMemberPolicy(member->getId().getHandle()));
}

void ZelMoveGroup::observedStatusChanged(GroupObserverLink *link) {
  // The downcast relies on createObserverLink making links of this class.
  static_cast<MoveGroupObserverLink *>(link)->statusChanged(this);
  queueForEvaluation();
}

int ZelMoveGroup::hasAvoidedSystems(const IString &systems) const {
  return !iv_strPolicyAvoid.isNull() && hasWords(systems, iv_strPolicyAvoid.getText()) != 0 ? 1 : 0;
}

int ZelMoveGroup::hasExcludedSystems(const IString &systems) const {
  return !iv_strPolicyExclude.isNull() && hasWords(systems, iv_strPolicyExclude.getText()) != 0 ? 1 : 0;
}

// Evaluation.

void ZelMoveGroup::evaluate() {
  if (!startEvaluation()) return;
  Record record;
  record.members = getNumberOfObserverLinks();
  iv_uAdjAvailTarget = adjustAvailTarget(record.members);
  iv_uAdjSatisTarget = adjustSatisTarget();
  std::uint32_t viable = 0;
  // The viable members are all counted before any preference is adjusted, since adjustPref uses
  // the total up as it goes through the links.
  forEachMoveLink([&viable](MoveGroupObserverLink *link) {
    if (variableOf(link->getResource(), ZelLogic::Correlation::IsViable::cv_hVariableId) == 1) ++viable;
  });
  forEachMoveLink([this, &viable, &record](MoveGroupObserverLink *link) {
    // The preference must be set first: updateGroupPriorityToStart reads it from the link.
    adjustPref(link, viable);
    ++record.count[getEvaluationStatus(link)];
    updateGroupPriorityToStart(link, record.priorityToStart);
  });
  const std::uint32_t status =
      deriveStatus(record, iv_uAdjSatisTarget, variableOf(this, ZelLogic::DesiredStatus::cv_hVariableId));
  const int selected = propagateMoveGroupVotes();
  // The group stays startable when the derived status left the flag set and the vote pass selected
  // a member.
  if (record.startFlag == 1) record.startFlag = selected != 0 ? 1 : 0;
  setGroupStatusVariables(status,
                          record.startFlag == 0 ? ZelLogic::StartableGroupFlag::Bit::Inhibited
                                                : ZelLogic::StartableGroupFlag::Bit::Yes,
                          record.priorityToStart, record.count[Num::HardDown] != 0 ? 1 : 0);
}

// Best status first, so one good member outweighs failed ones: one Degraded and two HardDown give
// Degraded. Available and WasAvailable members add up towards the target.
std::uint32_t ZelMoveGroup::deriveStatus(Record &record, std::uint32_t satisTarget, std::uint32_t desired) {
  const std::uint32_t *c = record.count;
  if (satisTarget == 0)
    return desired == ZelLogic::DesiredStatus::Bit::Unavailable ? Bit::SoftDown : Bit::Available;
  if (record.members == 0) return Bit::Unknown;
  if (c[Num::Available] >= satisTarget) return Bit::Available;
  if (c[Num::Available] + c[Num::WasAvailable] >= satisTarget) return Bit::WasAvailable;
  if (c[Num::Degraded] + c[Num::Available] + c[Num::WasAvailable] > 0) return Bit::Degraded;
  if (c[Num::Starting] > 0) return Bit::Starting;
  if (c[Num::Stopping] > 0) return Bit::Stopping;
  if (c[Num::Problem] > 0) return Bit::Problem;
  if (c[Num::SoftDown] > 0) return Bit::SoftDown;
  if (c[Num::StandBy] > 0) return Bit::StandBy;
  // From here on no member can be started, so the start flag is cleared as well as a status
  // chosen.
  record.startFlag = 0;
  if (c[Num::Inhibited] > 0) return Bit::SoftDown;
  if (c[Num::HardDown] > 0) return Bit::HardDown;
  if (c[Num::SysGone] > 0) return Bit::SysGone;
  return Bit::Unknown;
}

// A SoftDown member that is not startable, or whose systems are excluded, is counted as Inhibited.
// The group still shows SoftDown for it, but only after every better status has been ruled out and
// with the start flag cleared.
std::uint32_t ZelMoveGroup::getEvaluationStatus(const MoveGroupObserverLink *link) const {
  const std::uint32_t status = link->getObservedStatus();
  if (status == Bit::SoftDown &&
      (variableOf(link->getResource(), ZelLogic::StartableStatus::cv_hVariableId) != ZelLogic::StartableStatus::Bit::Yes ||
       link->hasSystemsExcluded()))
    return Num::Inhibited;
  return ZelLogic::ObservedStatus::bit2num(status);
}

// The adjusted preference, in 64 bits and held to the range of a signed 32-bit number.
void ZelMoveGroup::adjustPref(MoveGroupObserverLink *link, std::uint32_t &viable) {
  const GroupMemberPolicy *policy = link->getGroupMemberPolicy();
  const std::uint32_t s = link->getObservedStatus();
  const ZelResource *member = link->getResource();
  // A policy preference of exactly 1 is final and gets no bonus.
  if (policy != nullptr && policy->getAdjPref() == 1) {
    link->setAdjPref(1);
    return;
  }
  if (policy == nullptr || link->isPassive()) {
    // Without a policy, or for a passive link, the status alone decides: a running or starting
    // member gets 3600, any other 0.
    link->setAdjPref(isOneOf(s, {Bit::Available, Bit::WasAvailable, Bit::Degraded, Bit::Starting}) ? 3600 : 0);
    return;
  }
  std::int64_t v = policy->getAdjPref();
  // Members already selected or up gain a bonus, which favours staying put: a policy value of 700
  // on a selected, Available member becomes 700 + 25 + 225 = 950.
  if (variableOf(member, getSelectionVariable()) == 1) v += v > 1000 ? 175 : 25;
  if (v > 1500 && s == Bit::SysGone) v -= 400;
  if (isOneOf(s, {Bit::Available, Bit::WasAvailable}))
    v += 225;
  else if (isOneOf(s, {Bit::Starting, Bit::Degraded}))
    v += 220;
  // Failed members below 2000 drop to 1. From 2000 to 2599 they drop just while a viable member is
  // left to set against them: with one viable member and two HardDown at 2300, the first becomes 1
  // and the second keeps 2300.
  if (isOneOf(s, {Bit::SysGone, Bit::HardDown}) && v < 2600) {
    if (v < 2000) {
      v = 1;
    } else if (viable > 0) {
      v = 1;
      --viable;
    }
  }
  if (v < 0) v = 0;
  // In this middle range a member that could not take over now drops to 1, while a SoftDown one on
  // avoided systems is merely capped at 100, so it remains a last choice.
  if (v >= 3 && v <= 1999) {
    const bool automated = variableOf(member, ZelLogic::AutomationFlag::cv_hVariableId) != 0;
    if (isOneOf(s, {Bit::StandBy, Bit::Unknown, Bit::Null, Bit::Problem}) ||
        (isOneOf(s, {Bit::Stopping, Bit::SoftDown}) && automated) || link->hasSystemsExcluded() ||
        wouldMemberBeStarted(member) == 0)
      v = 1;
    else if (s == Bit::SoftDown && link->hasSystemsAvoided() && v > 100)
      v = 100;
  }
  link->setAdjPref(zelClampToInt32(v));
}

// Estimates whether the group's request could bring the member up. Without a request nothing
// stands against it, so the answer is 1.
int ZelMoveGroup::wouldMemberBeStarted(const ZelResource *member) const {
  const GroupRequest *request = getGroupRequest();
  if (request == nullptr) return 1;
  if (variableOf(member, ZelLogic::StartableStatus::cv_hVariableId) != ZelLogic::StartableStatus::Bit::Yes) return 0;
  if (variableOf(member, ZelLogic::Group::PriorityToStart::cv_hVariableId) > request->getPriority()) return 0;
  const bool pending = getPendingOrderId() != 0;
  // While an order is pending, the competing vote is looked up with regard to this request, and
  // our priority is worked out from the group's own winning vote.
  const Vote *competing = pending ? member->findRequestWinningVote(request->getId().getHandle(),
                                                                   const_cast<GroupRequest *>(request))
                                  : getWinningVote(member);
  if (competing == nullptr || asksUp(competing)) return 1;
  const std::uint64_t ours = pending ? GroupRequest::priorityFor(getWinningVote(this), this) : request->getPriority();
  // A competing vote may be up to 7 higher and still lose: ours at 100 beats 107 but not 108. The
  // sum is made in 64 bits, so it cannot wrap.
  return ours + 8 > competing->getPriority() ? 1 : 0;
}

void ZelMoveGroup::updateGroupPriorityToStart(const MoveGroupObserverLink *link, std::uint32_t &priority) const {
  const ZelResource *member = link->getResource();
  // Outside recovery mode a preference below 600 rules a member out; one that is not viable is
  // skipped in either mode.
  if ((iv_fRecoveryMode == 0 && link->getAdjPref() < 600) ||
      variableOf(member, ZelLogic::Correlation::IsViable::cv_hVariableId) != 1)
    return;
  std::uint32_t p = 0;
  if (const Vote *vote = findWinningVote(member);
      vote != nullptr && !asksUp(vote) && vote->getEffectiveRequestPriority() != 0)
    p = vote->getEffectiveRequestPriority();
  // The member needs the higher of two barriers: the vote that holds it down and its own priority
  // to start.
  p = std::max(p, variableOf(member, ZelLogic::Group::PriorityToStart::cv_hVariableId));
  // A nonzero digit in bits 12 to 15 is lowered by one: 0x2120 becomes 0x1120, while 0x0120 stays.
  // All ones is left alone, as it marks no usable priority.
  if (p != 0xFFFFFFFF && (p & 0xF000) != 0) p -= 0x1000;
  // The lowest value over the members wins, since starting the easiest one is enough.
  priority = std::min(priority, p);
}
