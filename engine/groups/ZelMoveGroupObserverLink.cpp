/*
 * Ties a member to its move group: it watches the member's status for failures, tells what the
 * member policy means for votes, and holds one preference level of the selection. statusChanged
 * compares the status with the last one seen and may switch the group to recovery mode. The group
 * fills a level through its head link, trims it from the end and empties it once the votes are
 * passed on.
 */
#include "engine/groups/ZelMoveGroupObserverLink.h"

#include "engine/groups/ZelMoveGroup.h"
#include "engine/model/ZelLogic.h"

namespace {

using Bit = ZelLogic::ObservedStatus::Bit;

std::uint32_t observedStatusOf(const ZelResource *member) {
  return member->getVariable(ZelLogic::ObservedStatus::cv_hVariableId);
}

bool isWorking(std::uint32_t status) {
  return status == Bit::Available || status == Bit::Degraded || status == Bit::Starting || status == Bit::Stopping ||
         status == Bit::WasAvailable || status == Bit::SoftDown;
}

bool isFailing(std::uint32_t status) {
  return status == Bit::HardDown || status == Bit::Problem || status == Bit::SysGone || status == Bit::Unknown;
}

}  // namespace

ZelAgent::Link *ZelMoveGroupObserverLink::Factory::newLink(ZelAgent::RoleLinks *roleLinks, ZelResource *member) {
  return newLink(roleLinks, member, nullptr);
}

ZelAgent::Link *ZelMoveGroupObserverLink::Factory::newLink(ZelAgent::RoleLinks *roleLinks, ZelResource *member,
                                                          ZelMoveGroupMemberPolicy *policy) {
  return new ZelMoveGroupObserverLink(roleLinks, member, policy);
}

void ZelMoveGroupObserverLink::Factory::deleteLink(ZelAgent::Link *link) {
  delete static_cast<ZelMoveGroupObserverLink *>(link);
}

// The status at construction is the baseline: a member that had already failed by then does not
// count as a fresh failure.
ZelMoveGroupObserverLink::ZelMoveGroupObserverLink(ZelAgent::RoleLinks *roleLinks, ZelResource *member,
                                                   ZelMoveGroupMemberPolicy *policy)
    : GroupObserverLink(roleLinks, member), iv_observedStatus(observedStatusOf(member)), iv_pGroupMemberPolicy(policy) {}

// The selection lives only while the group passes its votes on; a link lets go of the
// links it heads all the same.
ZelMoveGroupObserverLink::~ZelMoveGroupObserverLink() { resetSelection(); }

ZelMoveGroup *ZelMoveGroupObserverLink::getMoveGroup() const { return static_cast<ZelMoveGroup *>(getGroup()); }

bool ZelMoveGroupObserverLink::isPassive() const {
  return iv_pGroupMemberPolicy == nullptr || iv_pGroupMemberPolicy->getAdjPref() == 0;
}

bool ZelMoveGroupObserverLink::hasSystemsAvoided() const {
  if (iv_pGroupMemberPolicy == nullptr || iv_pGroupMemberPolicy->getSystems().isNull()) return false;
  return getMoveGroup()->hasAvoidedSystems(iv_pGroupMemberPolicy->getSystems().getText()) != 0;
}

bool ZelMoveGroupObserverLink::hasSystemsExcluded() const {
  if (iv_pGroupMemberPolicy == nullptr || iv_pGroupMemberPolicy->getSystems().isNull()) return false;
  return getMoveGroup()->hasExcludedSystems(iv_pGroupMemberPolicy->getSystems().getText()) != 0;
}

void ZelMoveGroupObserverLink::statusChanged(ZelMoveGroup *group) {
  const std::uint32_t now = observedStatusOf(getResource());
  if (now == iv_observedStatus) return;
  // Selection is read from the member's variable because the group's lists are emptied after each
  // round of votes. With an adjusted preference of 700, going from Available to Problem starts
  // recovery; with exactly 600 it does not.
  if (group->isInRecoveryMode() == 0 && iv_pGroupMemberPolicy != nullptr && iv_pGroupMemberPolicy->getAdjPref() > 600 &&
      isWorking(iv_observedStatus) && isFailing(now) && getResource()->getVariable(group->getSelectionVariable()) == 1)
    group->setRecoveryMode();
  iv_observedStatus = now;
}

void ZelMoveGroupObserverLink::deselect() {
  // Leaves only the level's list; a head stays in the group's keyed set until the group removes
  // that entry.
  if (SelectionList *list = SelectionList::Element::getList()) list->remove(this);
}

bool ZelMoveGroupObserverLink::removeSelectedMember() {
  // The head joined first and so goes last. With A and B in the list, the first call removes B and
  // returns false, the second removes A and returns true, which tells the group to drop the level.
  if (ZelMoveGroupObserverLink *last = iv_collForSelectedMembers.getLastElement()) iv_collForSelectedMembers.remove(last);
  return iv_collForSelectedMembers.getFirstElement() == nullptr;
}

void ZelMoveGroupObserverLink::resetSelection() {
  while (ZelMoveGroupObserverLink *first = iv_collForSelectedMembers.getFirstElement())
    iv_collForSelectedMembers.remove(first);
}

unsigned ZelMoveGroupObserverLink::numberOfSelectedMembers() const {
  unsigned count = 0;
  SelectionList::Cursor cursor(iv_collForSelectedMembers);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) ++count;
  return count;
}
