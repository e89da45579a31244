#include "engine/groups/ZelMoveGroup.h"
#include "engine/groups/ZelResourceGroupRequest.h"
#include "engine/model/ZelStructure.h"

namespace {

using OrderId = ZelLogic::AgentRequest::DesiredStatus::OrderId;

// An excluded member is asked down with the vote priority 0x3760004 whatever the group
// request's priority: the upper 24 bits of the order value make up the difference. The
// request priority's low byte is left out of it, so that the order id stays 4 (a low byte
// there would change the order the vote asks for); the vote then ranks that much higher.
constexpr std::uint32_t cv_uExcludedVotePriority = 0x3760000;

std::uint32_t excludedOrderValue(std::uint32_t requestPriority) {
  return (cv_uExcludedVotePriority - (requestPriority & 0xFFFFFF00)) | OrderId::MakeUnavailable;
}

}  // namespace

// The selection keeps the highest adjusted preferences up to the availability target;
// among equal preferences the links met first stay.
void ZelMoveGroup::selectMember(MoveGroupObserverLink *link) {
  if (link->getAdjPref() <= 1) return;
  CollForSelectedMembers::Cursor cursor(iv_collForSelectedMembers);
  if (iv_collForSelectedMembers.locateElementWithKey(link->getAdjPref(), cursor)) {
    cursor.element()->addSelectedMember(link);
  } else {
    link->addSelectedMember(link);
    iv_collForSelectedMembers.addAt(link, cursor);
  }
  if (++iv_uNumOfSelectedMembers <= iv_uAdjAvailTarget) return;
  CollForSelectedMembers::Cursor lowest(iv_collForSelectedMembers);
  lowest.setToFirst();
  if (lowest.element()->removeSelectedMember()) iv_collForSelectedMembers.removeAt(lowest);
  --iv_uNumOfSelectedMembers;
}

void ZelMoveGroup::removeEntry(CollForSelectedMembers::Cursor &cursor) {
  MoveGroupObserverLink *head = cursor.element();
  iv_uNumOfSelectedMembers -= head->numberOfSelectedMembers();
  head->resetSelection();
  iv_collForSelectedMembers.removeAt(cursor);
}

void ZelMoveGroup::removeLowSelectedMembers() {
  CollForSelectedMembers::Cursor cursor(iv_collForSelectedMembers);
  while (cursor.setToFirst() && cursor.element()->getAdjPref() <= 599) removeEntry(cursor);
}

void ZelMoveGroup::removeAllSelectedMembers() {
  CollForSelectedMembers::Cursor cursor(iv_collForSelectedMembers);
  while (cursor.setToFirst()) removeEntry(cursor);
  iv_uNumOfSelectedMembers = 0;
}

// Recovery ends once enough members are selected and the member heading each selected
// level has a preference (without the state's adjustments) above 599.
void ZelMoveGroup::endRecoveryWhenPreferredAreBack() {
  if (iv_fRecoveryMode == 0 || iv_uAdjSatisTarget > iv_uNumOfSelectedMembers) return;
  CollForSelectedMembers::Cursor cursor(iv_collForSelectedMembers);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    const GroupMemberPolicy *policy = cursor.element()->getGroupMemberPolicy();
    if (policy == nullptr || policy->getAdjPref() <= 599) return;
  }
  iv_fRecoveryMode = 0;
}

int ZelMoveGroup::propagateMoveGroupVotes() {
  takePendingOrder();
  if (iv_fPassive != 0) return 1;
  if (getGroupObserverRole() == nullptr) return 0;
  forEachMoveLink([this](MoveGroupObserverLink *link) { selectMember(link); });
  int result = 0;
  switch (getRequestedOrderId()) {
    case OrderId::MakeUnavailable: {
      Vote *down = getGroupRequest()->getVote(OrderId::MakeUnavailable);
      forEachMoveLink([this, down](MoveGroupObserverLink *link) { propagateMemberVote(link, down); });
      if (iv_fRecoveryMode == 0) removeLowSelectedMembers();
      result = iv_uNumOfSelectedMembers > 0 ? 1 : 0;
      break;
    }
    case OrderId::Null:
      replaceGroupRequest(OrderId::MakeAvailable);
      [[fallthrough]];
    case OrderId::MakeAvailable:
      if (!iv_collForSelectedMembers.isEmpty()) {
        endRecoveryWhenPreferredAreBack();
        if (iv_fRecoveryMode == 0) removeLowSelectedMembers();
        result = iv_uNumOfSelectedMembers > 0 ? 1 : 0;
      }
      forEachMoveLink([this](MoveGroupObserverLink *link) { propagateMemberVote(link, nullptr); });
      break;
    default:
      break;
  }
  removeAllSelectedMembers();
  return result;
}

void ZelMoveGroup::propagateMemberVote(MoveGroupObserverLink *link, Vote *vote) {
  ZelResource *member = link->getResource();
  GroupRequest *request = getGroupRequest();
  if (link->isSelected())
    member->setVariable(getSelectionVariable(), 1, static_cast<ZelImmStr::Handle *>(nullptr), writerRecordHistory());
  else
    member->resetVariable(getSelectionVariable(), nullptr);
  if (vote == nullptr) {
    const bool selected = link->isSelected();
    if (selected) link->deselect();
    vote = request->getVote(selected && !link->hasSystemsExcluded() ? OrderId::MakeAvailable
                                                                    : OrderId::MakeUnavailable);
  }
  if (vote->getOrderId() == OrderId::MakeUnavailable && link->hasSystemsExcluded()) {
    const std::uint32_t priority = request->getPriority();
    vote = request->getVote(priority < cv_uExcludedVotePriority ? excludedOrderValue(priority)
                                                                : OrderId::MakeUnavailable);
  }
  if (!vote->isUsedOn(member)) {
    request->removeVotes(member);
    if (!link->isPassive()) member->addVote(vote);
  } else if (link->isPassive()) {
    request->removeVotes(member);
  }
}
