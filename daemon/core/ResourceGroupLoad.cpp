// The start-up reading of the resource groups: every stored row yields a model group; a
// row that no longer verifies yields one marked in error with its allowed node reset to the
// default, and a row whose allowed node is the invalid handle one whose tree is not valid
// (its allowed node list is empty), never a refusal.
#include <algorithm>
#include <vector>

#include "daemon/core/TOLVA.h"
#include "daemon/core/internal/ResourceGroupRccp.h"
#include "daemon/model/RG.h"
#include "daemon/model/Root.h"
#include "daemon/support/OmbrelTrace.h"

using dorv_rmf2v::RMAttrList;

namespace {

constexpr int32_t LOADED_COLUMNS = RG_SUBSCRIPTION + 1;
// The configuration-validity reason of a group whose allowed node list is empty.
constexpr uint32_t REASON_NO_ALLOWED_NODE = 155;

bool isInvalidHandle(const zv_resource_handle_t &handle) {
  return handle.header == ZV_RH_INVALID_HEADER && handle.class_id == ZV_RH_INVALID_CLASS;
}

const rm_attribute_value_t *typed(const RMAttrList &row, int32_t id, zv_data_type_t type) {
  const rm_attribute_value_t *value = row.find(id);
  return value != nullptr && value->data_type == type ? value : nullptr;
}

uint32_t u32Or(const RMAttrList &row, int32_t id, uint32_t otherwise) {
  const rm_attribute_value_t *value = typed(row, id, ZV_UINT32);
  return value != nullptr ? value->value.u32 : otherwise;
}

}  // namespace

void ResourceGroupRccp::loadGroup(const RMAttrList &row) {
  const rm_attribute_value_t *handleValue = typed(row, RG_HANDLE, ZV_RSRC_HANDLE_PTR);
  if (handleValue == nullptr || handleValue->value.handle == nullptr) return;
  const zv_resource_handle_t &handle = *handleValue->value.handle;
  auto *rcp = dynamic_cast<ResourceGroupRcp *>(findRcpByHandle(&handle));
  const rm_attribute_value_t *nameValue = typed(row, RG_NAME, ZV_CHAR_PTR);
  const char *name = nameValue != nullptr ? nameValue->value.text : nullptr;
  const rm_attribute_value_t *allowedValue = typed(row, RG_ALLOWEDNODE, ZV_RSRC_HANDLE_PTR);
  const zv_resource_handle_t none{};
  const zv_resource_handle_t *allowed = allowedValue != nullptr && allowedValue->value.handle != nullptr
                                            ? allowedValue->value.handle
                                            : &none;
  // The invalid handle names no allowed node: the group is marked invalid, and verified as
  // one with none (the default node equivalency).
  const bool invalidAllowed = isInvalidHandle(*allowed);
  const uint32_t memberLocation = u32Or(row, RG_MEMBERLOCATION, 1), priority = u32Or(row, RG_PRIORITY, 0),
                 nominalState = u32Or(row, RG_NOMINALSTATE, 1);
  TOLVA &tolva = *getTOLVA();
  ResBase *allowedNode = nullptr;
  cu_error_t *error = tolva.verifyRGObj(invalidAllowed ? &none : allowed, name, memberLocation, priority,
                                        nominalState == 0 ? 1 : nominalState, allowedNode, nullptr, false, true);
  const bool inError = error != nullptr;
  if (inError) {
    traceError("ResourceGroupRccp::createRsrc() group %s does not verify: %s", name != nullptr ? name : "",
               cu_get_errmsg_1(error));
    cu_rel_error_1(error);
  }
  if (allowedNode == nullptr) allowedNode = tolva.getDefaultEqu();
  const rm_attribute_value_t *excluded = typed(row, RG_EXCLUDEDLIST, ZV_RSRC_HANDLE_PTR_ARRAY);
  const rm_attribute_value_t *subscriptions = typed(row, RG_SUBSCRIPTION, ZV_SD_PTR_ARRAY);
  RG *group = nullptr;
  error = tolva.createRGObj(&handle, allowed, name, memberLocation, priority,
                            nominalState == 0 ? WQT_OPSTATE_ONLINE : WQT_OPSTATE_OFFLINE, rcp, group, allowedNode,
                            excluded != nullptr ? excluded->value.array : nullptr,
                            subscriptions != nullptr ? subscriptions->value.array : nullptr, inError);
  if (error != nullptr) {
    traceError("ResourceGroupRccp::createRsrc() %s", cu_get_errmsg_1(error));
    cu_rel_error_1(error);
    return;
  }
  if (rcp != nullptr) {
    rcp->setName(name);
    rcp->setpRG(group);
  }
  if (invalidAllowed) {
    if (Root *root = group->getRoot()) root->setValid(false, false);
    const std::vector<uint32_t> reasons = group->getConfigValidityIds();
    if (std::find(reasons.begin(), reasons.end(), REASON_NO_ALLOWED_NODE) == reasons.end())
      group->setConfigValidity(RESGROUP, REASON_NO_ALLOWED_NODE, true);
  } else if (inError) {
    if (cu_error_t *reset = group->altNodeAttr(tolva.updAllowed(true), true)) {
      traceError("ResourceGroupRccp::createRsrc() allowed node of %s not reset: %s", name != nullptr ? name : "",
                 cu_get_errmsg_1(reset));
      cu_rel_error_1(reset);
    }
  }
}

void ResourceGroupRccp::createRsrc() {
  eachStoredRow(LOADED_COLUMNS, [this](const RMAttrList &row) { loadGroup(row); });
}
