// A change of an equivalency's persistent attributes: the full command check, the limits
// every change is held to, the verification against the model, the refusal to drop an
// online member of a controllable class, and the model equivalency changed once the row is
// committed, with the engine told of a new name or policy and of removed members.
#include <algorithm>
#include <memory>

#include "daemon/core/TOLVA.h"
#include "daemon/core/internal/EquivalencyRccp.h"
#include "daemon/engineq/KARVQ.h"
#include "daemon/model/ClassInfo.h"
#include "daemon/model/KarvCalls.h"
#include "daemon/model/Resource.h"
#include "daemon/model/ResWork.h"
#include "daemon/support/OmbrelMessages.h"

using dorv_rmf2v::RMAttrList;
using row_values::textOf;
using row_values::u32Of;

namespace {

constexpr int MSG_SUBSCRIPTION_GATE = 165;  // 3174-219
// How the engine hears which attributes changed: the name 0x01, the policy 0x10.
constexpr long MODIFIED_NAME = 0x01, MODIFIED_POLICY = 0x10;

bool given(const RMAttrList &values, int32_t id) { return values.find(id) != nullptr; }

// A change of one of these is verified against the model.
bool verified(const RMAttrList &values) {
  for (int32_t id : {EQU_NAME, EQU_MEMBERCLASS, EQU_MEMBERSHIP, EQU_SELECTSTRING})
    if (given(values, id)) return true;
  return false;
}

bool onlineAndControllable(ResBase *member) {
  if (member->getKind() != RESOURCE) return false;
  ClassInfo *info = member->getClassInfo();
  return info != nullptr && info->isControllable() &&
         static_cast<Resource *>(member)->getResState() == WQT_OPSTATE_ONLINE;
}

}  // namespace

cmd_allowed_t EquivalencyRcp::commandCheck(const rm_attribute_value_t *, uint32_t) {
  return frameClass()->commandState(false);
}

cu_error_t *EquivalencyRcp::checkSetValue(const rm_attribute_value_t &value) {
  if (value.attribute_id != EQU_SUBSCRIPTION) return nullptr;
  cu_error_t *error = frameClass()->checkSubscription(value.value.array, MSG_SUBSCRIPTION_GATE);
  Equivalency *equivalency = getpEqu();
  // The init bits of the filters are kept by the model equivalency until the change is
  // applied, never stored in the row; this is the change's only preparation of them.
  if (error == nullptr && equivalency != nullptr) equivalency->prepSubscription(value.value.array);
  return error;
}

void EquivalencyRcp::changeDone() {
  TOLVA::releaseRsrcList(&its_VerifiedMembers);
  delete its_RemovedMembers;
  its_RemovedMembers = nullptr;
  its_Verified = false;
}

cu_error_t *EquivalencyRcp::verifyChange(const RMAttrList &values) {
  Equivalency *equivalency = getpEqu();
  if (equivalency == nullptr) return nullptr;
  const EquSelPolicy policy = given(values, EQU_POLICY) ? policyOf(values) : equivalency->getPolicy();
  const uint32_t minimum = u32Of(values, EQU_MINIMUM, equivalency->getMinimum());
  const char *selectString = textOf(values, EQU_SELECTSTRING);
  const bool selects = given(values, EQU_SELECTSTRING)
                           ? selectString != nullptr && *selectString != '\0'
                           : !given(values, EQU_MEMBERSHIP) && equivalency->isSelect();
  if (cu_error_t *error = TOLVA::verifyEquLimits(policy, minimum, selects)) return error;
  if (!verified(values)) return nullptr;
  its_Verified = true;
  if (cu_error_t *error = frameClass()->getTOLVA()->verifyEquObj(
          textOf(values, EQU_NAME), textOf(values, EQU_MEMBERCLASS), membershipOf(values), selectString, policy,
          minimum, its_VerifiedMembers, equivalency, true, false))
    return error;
  if (!given(values, EQU_MEMBERSHIP)) return nullptr;
  // The members the new list leaves out; one that is online and controllable refuses it.
  std::unique_ptr<ResList> former(equivalency->ResBase::getPtr(MBRS, false, false));
  if (former == nullptr) return nullptr;
  auto removed = std::make_unique<ResList>();
  for (ResBase *member : *former) {
    if (std::find(its_VerifiedMembers.begin(), its_VerifiedMembers.end(), member) != its_VerifiedMembers.end())
      continue;
    if (onlineAndControllable(member))
      return pkgError(MSG_TREES_LOCKED, MSG_TREES_LOCKED, __func__, __LINE__, __FILE__, nullptr);
    removed->push_back(member);
  }
  if (!removed->empty()) its_RemovedMembers = removed.release();
  return nullptr;
}

void EquivalencyRcp::gatherTrees(const RMAttrList &, ResList &trees) {
  if (Equivalency *equivalency = getpEqu(); equivalency != nullptr && its_RemovedMembers != nullptr)
    equivalency->getTrees(trees, nullptr);
}

RMAttrList EquivalencyRcp::rowChange(const RMAttrList &values) {
  RMAttrList row = values;
  // New members replace a selection: the row keeps no select string either.
  Equivalency *equivalency = getpEqu();
  if (equivalency != nullptr && given(values, EQU_MEMBERSHIP) && !given(values, EQU_SELECTSTRING) &&
      equivalency->isSelect()) {
    zv_value_t none{};
    none.text = nullptr;
    row.add(EQU_SELECTSTRING, ZV_CHAR_PTR, none);
  }
  return row;
}

void EquivalencyRcp::applyChange(const RMAttrList &values) {
  Equivalency *equivalency = getpEqu();
  if (equivalency == nullptr) return;
  const char *name = textOf(values, EQU_NAME);
  zv_array_t *subscriptions = const_cast<zv_array_t *>(subscriptionOf(values));
  if (subscriptions != nullptr) equivalency->prepSubscription2(subscriptions, false);
  const EquSelPolicy policy = given(values, EQU_POLICY) ? policyOf(values) : equivalency->getPolicy();
  const bool renamed = name != nullptr, newPolicy = given(values, EQU_POLICY);
  equivalency->changeEqObj(name, textOf(values, EQU_MEMBERCLASS), membershipOf(values),
                           textOf(values, EQU_SELECTSTRING), policy,
                           u32Of(values, EQU_MINIMUM, equivalency->getMinimum()), subscriptions,
                           its_Verified ? &its_VerifiedMembers : nullptr);
  if (subscriptions != nullptr) equivalency->prepSubscription2(subscriptions, true);
  if (renamed) setName(name);
  // The model took its own copy of the members.
  its_VerifiedMembers.clear();
  if (renamed || newPolicy) {
    equivalency->setModified((renamed ? MODIFIED_NAME : 0) | (newPolicy ? MODIFIED_POLICY : 0));
    if (gpKARVQ != nullptr) gpKARVQ->enqueue(new ResWork(equivalency, MODIFY_ATTRIBUTES), false);
  }
  if (its_RemovedMembers != nullptr) {
    equivalency->setPtr(EQV_RMVDMBRS, its_RemovedMembers, false, false);
    its_RemovedMembers = nullptr;
    if (gpKARVQ != nullptr) gpKARVQ->enqueue(new ResWork(equivalency, RESET_TREE), false);
  }
  membersChanged();
}
