// A change of a resource group's persistent attributes: the class's checks, the
// verification against the model, the trees locked for a change of the group's tree, and
// the model group changed once the row is committed.
#include "daemon/core/TOLVA.h"
#include "daemon/core/internal/ResourceGroupRccp.h"
#include "daemon/engineq/KARVQ.h"
#include "daemon/model/KarvCalls.h"
#include "daemon/model/RG.h"
#include "daemon/model/ResList.h"
#include "daemon/model/ResWork.h"
#include "daemon/support/OmbrelMessages.h"

using dorv_rmf2v::RMAttrList;

namespace {

// How the model marks a group whose name (5) or nominal state (4) changed.
constexpr long MODIFIED_RENAME = 5, MODIFIED_STATE = 4;
constexpr uint32_t MAX_PRIORITY = 200;
constexpr int ERROR_BAD_PRIORITY = 0x36, MSG_BAD_PRIORITY = 35;                // 3174-054
constexpr int ERROR_BAD_MEMBER_LOCATION = 0x38, MSG_BAD_MEMBER_LOCATION = 37;  // 3174-056
constexpr int ERROR_BAD_NOMINAL_STATE = 0x39, MSG_BAD_NOMINAL_STATE = 38;      // 3174-057

bool given(const RMAttrList &values, int32_t id) { return values.find(id) != nullptr; }

bool verified(const RMAttrList &values) {
  for (int32_t id : {RG_NAME, RG_MEMBERLOCATION, RG_PRIORITY, RG_ALLOWEDNODE, RG_NOMINALSTATE})
    if (given(values, id)) return true;
  return false;
}

bool treeChange(const RMAttrList &values) {
  for (int32_t id : {RG_MEMBERLOCATION, RG_PRIORITY, RG_ALLOWEDNODE, RG_EXCLUDEDLIST})
    if (given(values, id)) return true;
  return false;
}

uint32_t u32Or(const RMAttrList &values, int32_t id, uint32_t current) {
  const rm_attribute_value_t *value = values.find(id);
  return value != nullptr ? value->value.u32 : current;
}

const rm_attribute_value_t *valueOf(const RMAttrList &values, int32_t id) { return values.find(id); }

// The nominal state as the class shows it: 0 online, 1 offline.
uint32_t nominalStateOf(wqt_opstate_t state) { return state == WQT_OPSTATE_ONLINE ? 0 : 1; }

}  // namespace

cmd_allowed_t ResourceGroupRcp::commandCheck(const rm_attribute_value_t *values, uint32_t count) {
  const cmd_allowed_t allowed = ResourceRcp::commandCheck(values, count);
  TOLVA *tolva = frameClass()->getTOLVA();
  if (allowed != CMD_OK || tolva == nullptr || tolva->isInConfigQuorum()) return allowed;
  bool nominalStateOnly = count > 0;
  for (uint32_t i = 0; i < count; ++i) nominalStateOnly = nominalStateOnly && values[i].attribute_id == RG_NOMINALSTATE;
  return nominalStateOnly ? CMD_OK : CMD_NOT_INQUORUM;
}

cu_error_t *ResourceGroupRcp::checkSetValue(const rm_attribute_value_t &value) {
  cu_error_t *error = static_cast<ResourceGroupRccp *>(frameClass())->checkDefineValue(value);
  RG *group = getpRG();
  // The init bits of the filters are kept by the model group until the change is applied,
  // never stored in the row; this is the change's only preparation of them.
  if (error == nullptr && value.attribute_id == RG_SUBSCRIPTION && group != nullptr)
    group->prepSubscription(value.value.array);
  return error;
}

cu_error_t *ResourceGroupRcp::verifyChange(const RMAttrList &values) {
  its_VerifiedAllowedNode = nullptr;
  RG *group = getpRG();
  if (group == nullptr) return nullptr;
  if (!verified(values)) return nullptr;
  const RGAttr_t current = group->getAttr();
  const rm_attribute_value_t *name = valueOf(values, RG_NAME);
  const rm_attribute_value_t *allowedNode = valueOf(values, RG_ALLOWEDNODE);
  return frameClass()->getTOLVA()->verifyRGObj(
      allowedNode != nullptr ? allowedNode->value.handle : nullptr, name != nullptr ? name->value.text : nullptr,
      u32Or(values, RG_MEMBERLOCATION, current.MemberLocation), u32Or(values, RG_PRIORITY, current.Priority),
      u32Or(values, RG_NOMINALSTATE, nominalStateOf(static_cast<wqt_opstate_t>(current.NominalState))),
      its_VerifiedAllowedNode, group, true, false);
}

void ResourceGroupRcp::gatherTrees(const RMAttrList &values, ResList &trees) {
  if (RG *group = getpRG(); group != nullptr && treeChange(values)) group->getTrees(trees, nullptr);
}

void ResourceGroupRcp::applyChange(const RMAttrList &values) {
  RG *group = getpRG();
  if (group == nullptr || (!verified(values) && !given(values, RG_EXCLUDEDLIST) && !given(values, RG_SUBSCRIPTION)))
    return;  // Owner, Description and Location live in the row alone
  const RGAttr_t current = group->getAttr();
  const rm_attribute_value_t *name = valueOf(values, RG_NAME);
  const rm_attribute_value_t *allowedNode = valueOf(values, RG_ALLOWEDNODE);
  const rm_attribute_value_t *excluded = valueOf(values, RG_EXCLUDEDLIST);
  const rm_attribute_value_t *subscription = valueOf(values, RG_SUBSCRIPTION);
  const wqt_opstate_t state =
      given(values, RG_NOMINALSTATE)
          ? (valueOf(values, RG_NOMINALSTATE)->value.u32 == 0 ? WQT_OPSTATE_ONLINE : WQT_OPSTATE_OFFLINE)
          : static_cast<wqt_opstate_t>(current.NominalState);
  zv_array_t *subscriptions = subscription != nullptr ? subscription->value.array : nullptr;
  if (subscriptions != nullptr) group->prepSubscription2(subscriptions, false);
  group->changeRGObj(allowedNode != nullptr ? allowedNode->value.handle : nullptr,
                     name != nullptr ? name->value.text : nullptr, u32Or(values, RG_MEMBERLOCATION, current.MemberLocation),
                     u32Or(values, RG_PRIORITY, current.Priority), state,
                     excluded != nullptr ? excluded->value.array : nullptr, subscriptions,
                     allowedNode != nullptr ? its_VerifiedAllowedNode : nullptr);
  if (subscriptions != nullptr) group->prepSubscription2(subscriptions, true);
  if (name != nullptr) setName(name->value.text);
  // A change of the tree reaches the engine with its trees; a rename or a new nominal
  // state as a modified group.
  if (treeChange(values) || (name == nullptr && !given(values, RG_NOMINALSTATE))) return;
  group->setModified(name != nullptr ? MODIFIED_RENAME : MODIFIED_STATE);
  if (gpKARVQ != nullptr) gpKARVQ->enqueue(new ResWork(group, MODIFY_ATTRIBUTES), false);
}

bool ResourceGroupRcp::replaceChangeAllowed(const rm_attribute_value_t *values, uint32_t count) const {
  return count == 1 || (count > 1 && values[0].attribute_id == RG_NOMINALSTATE);
}

cu_error_t *ResourceGroupRcp::checkReplaceValue(const rm_attribute_value_t &value) {
  // The ranges a definition is verified against (verifyRGObj's rules 2 to 4).
  const auto number = static_cast<int>(value.value.u32);
  switch (value.attribute_id) {
    case RG_PRIORITY:
      if (value.value.u32 > MAX_PRIORITY)
        return pkgError(ERROR_BAD_PRIORITY, MSG_BAD_PRIORITY, __func__, __LINE__, __FILE__, nullptr);
      return nullptr;
    case RG_MEMBERLOCATION:
      if (value.value.u32 > 1)
        return pkgError(ERROR_BAD_MEMBER_LOCATION, MSG_BAD_MEMBER_LOCATION, __func__, __LINE__, __FILE__, nullptr, number);
      return nullptr;
    case RG_NOMINALSTATE:
      if (value.value.u32 > 1)
        return pkgError(ERROR_BAD_NOMINAL_STATE, MSG_BAD_NOMINAL_STATE, __func__, __LINE__, __FILE__, nullptr, number);
      return nullptr;
    default:
      return nullptr;
  }
}
