/*
 * Turns policy texts into the group's word lists and member policies, and writes them back out to
 * tables. Group texts move words between the avoid and exclude lists; member texts change the
 * policy stored under the member's id or create one. A new policy registers itself, which binds it
 * to the member's observer link, where voting finds it. The group owns the policies and deletes
 * them when they are removed or replaced.
 */
#include <string>

#include "engine/groups/ZelGroupPolicyText.h"
#include "engine/groups/ZelMoveGroup.h"
#include "engine/model/ZelStructure.h"

namespace {

std::string listed(const char *label, const ZelImmStr &list) {
  return std::string(label) + (list.isNull() ? "" : list.getText().c_str());
}

}  // namespace

int ZelMoveGroup::setGroupPolicy(const char *policy) {
  ZelGroupPolicyText text;
  if (!text.parse(policy, ZelGroupPolicyText::valueStrippedLeading)) return 0;
  if (text.key == "AVOID") {
    addWords(iv_strPolicyAvoid, text.value);
    // The words leave the other list, so the later of an AVOID and an EXCLUDE text wins.
    removeWords(iv_strPolicyExclude, text.value);
  } else if (text.key == "EXCLUDE") {
    // In recovery mode the selection keeps levels of 599 or less, which can stand in for members
    // on the newly excluded systems.
    if (addWords(iv_strPolicyExclude, text.value) != 0) setRecoveryMode();
    removeWords(iv_strPolicyAvoid, text.value);
  } else if (text.key == "INCLUDE") {
    removeWords(iv_strPolicyExclude, text.value);
    removeWords(iv_strPolicyAvoid, text.value);
  } else {
    return ZelBasicGroup::setGroupPolicy(policy);
  }
  queueForEvaluation();
  return 1;
}

int ZelMoveGroup::setGroupMemberPolicy(ZelImmStr::Handle *memberId, const char *policy) {
  ZelGroupPolicyText text;
  if (memberId == nullptr || !text.parse(policy, ZelGroupPolicyText::valueAsItStands)) return 0;
  GroupMemberPolicy *existing = locateGroupMemberPolicy(memberId);
  if (text.key == "PREF") {
    if (existing == nullptr) {
      // The constructor hands the object to the group, so the pointer is not lost here;
      // registration also queues the evaluation when the member has a link.
      new GroupMemberPolicy(memberId, text.valueAsInt(), 0, nullptr, this);
      return 1;
    }
    existing->setPref(text.valueAsInt());
  } else if (text.key == "PREFADJ") {
    if (existing == nullptr) {
      new GroupMemberPolicy(memberId, 0, text.valueAsInt(), nullptr, this);
      return 1;
    }
    existing->setPrefAdj(text.valueAsInt());
  } else if (text.key == "SYSTEMS") {
    if (existing == nullptr) {
      // With 0 and 0 the member stays passive until PREF or PREFADJ gives a sum other than 0.
      new GroupMemberPolicy(memberId, 0, 0, text.value.c_str(), this);
      return 1;
    }
    existing->setSystems(text.value.c_str());
  } else {
    return 0;
  }
  queueForEvaluation();
  return 1;
}

ZelMoveGroup::GroupMemberPolicy *ZelMoveGroup::locateGroupMemberPolicy(ZelImmStr::Handle *memberId) const {
  CollOfGroupMemberPolicies::Cursor cursor(iv_collOfGroupMemberPolicies);
  return iv_collOfGroupMemberPolicies.locateElementWithKey(memberId, cursor) ? cursor.element() : nullptr;
}

void ZelMoveGroup::registerGroupMemberPolicy(GroupMemberPolicy *policy) {
  ZelImmStr::Handle *memberId = policy->getId().getHandle();
  // The set is keyed by the member id, so an older policy has to go first; the comparison keeps
  // the new one from being deleted.
  if (GroupMemberPolicy *existing = locateGroupMemberPolicy(memberId); existing != nullptr && existing != policy)
    removeGroupMemberPolicy(memberId);
  iv_collOfGroupMemberPolicies.add(policy);
  ZelResource *member = ZelStructure::current->locateResource(memberId);
  if (member == nullptr || getGroupObserverRole() == nullptr) return;
  if (auto *link = static_cast<MoveGroupObserverLink *>(locateOrAddLink(getGroupObserverRole(), member, 1))) {
    link->setGroupMemberPolicy(policy);
    queueForEvaluation();
  }
}

int ZelMoveGroup::removeGroupMemberPolicy(ZelImmStr::Handle *memberId) {
  GroupMemberPolicy *policy = locateGroupMemberPolicy(memberId);
  if (policy == nullptr) return 0;
  iv_collOfGroupMemberPolicies.remove(policy);
  // The link must let go of the policy before it is deleted; without one it counts as passive.
  // memberId may be the policy's own handle, as in cleanupGroupMemberPolicies, so it is not used
  // after the delete.
  if (ZelResource *member = ZelStructure::current->locateResource(memberId);
      member != nullptr && getGroupObserverRole() != nullptr)
    if (auto *link = static_cast<MoveGroupObserverLink *>(locateOrAddLink(getGroupObserverRole(), member, 1));
        link != nullptr && link->getGroupMemberPolicy() == policy)
      link->setGroupMemberPolicy(nullptr);
  delete policy;
  return 1;
}

void ZelMoveGroup::cleanupGroupMemberPolicies() {
  // Starts over from the first element each time, since a removal takes the current one out of the
  // set.
  CollOfGroupMemberPolicies::Cursor cursor(iv_collOfGroupMemberPolicies);
  while (cursor.setToFirst()) removeGroupMemberPolicy(cursor.element()->getId().getHandle());
}

void ZelMoveGroup::queryGroupPolicy(Table &table) const {
  ZelBasicGroup::queryGroupPolicy(table);
  table.addBlock();
  table.setData(0xC031, listed("AVOID = ", iv_strPolicyAvoid).c_str());
  table.addBlock();
  table.setData(0xC031, listed("EXCLUDE = ", iv_strPolicyExclude).c_str());
}

void ZelMoveGroup::queryGroupMembersPolicy(Table &table) const {
  forEachGroupMemberPolicy([this, &table](const GroupMemberPolicy *policy) {
    ZelImmStr::Handle *memberId = policy->getId().getHandle();
    std::uint32_t flags = 0;
    // An id with neither a resource nor a membership gets 1 | 2 = 3.
    if (ZelStructure::current->locateResource(memberId) == nullptr) flags |= 1;
    if (hasMember(memberId) == 0) flags |= 2;
    table.addRow();
    table.setData(0xC011, getId());
    table.setData(0xC021, policy->getId());
    table.setData(0xC040, flags);
    table.addBlock();
    table.setData(0xC031, ("PREF = " + std::to_string(policy->getPref())).c_str());
    table.addBlock();
    table.setData(0xC031, ("PREFADJ = " + std::to_string(policy->getPrefAdj())).c_str());
    table.addBlock();
    table.setData(0xC031, listed("SYSTEMS = ", policy->getSystems()).c_str());
  });
}
