#include "platform/rmf/RMAgRccp.h"

#include <cstring>

#include "platform/rmf/RMAgRcp.h"
#include "platform/rmf/RMAgVerUpd.h"
#include "platform/rmf/RMRmcpGbl.h"

namespace dorv_rmf2v {

RMAgRccp::RMAgRccp(const dorv_rmf::RMClassDef *classDef, RMRmcpGbl *rmcp, uint32_t flags)
    : RMRccp(classDef, rmcp), rmcpGbl_(rmcp), flags_(flags | 0x08) {}

RMAgVerUpd *RMAgRccp::getVerUpd() { return rmcpGbl_->findCoordination(getClassName()); }

bool RMAgRccp::redirectToLeader(RMResponse *response) {
  RMAgVerUpd *verUpd = getVerUpd();
  if (!verUpd || verUpd->isLeader()) return false;
  uint64_t leader = verUpd->getGroupLeaderNodeId();
  if (leader == 0) {
    response->errorResponse(RMCommonError(RM_ERR_RM_NOT_READY).get());
  } else {
    response->redirectResponse(leader);
  }
  return true;
}

namespace {
// The node of a fixed resource: the first of its NodeIDs when its ResourceType is 0 (or
// not given); 0 for a floating resource.
uint64_t fixedNodeOf(const dorv_rmf::RMClassDef &def, const rm_attribute_value_t *values, uint32_t count) {
  uint64_t node = 0;
  bool floating = false;
  for (uint32_t i = 0; i < count; ++i) {
    int32_t id = values[i].attribute_id;
    if (id < 0 || static_cast<uint32_t>(id) >= def.persResAttrCount) continue;
    const char *name = def.pPersResAttrs[id].pName;
    if (std::strcmp(name, "ResourceType") == 0 && values[i].data_type == ZV_UINT32) {
      floating = values[i].value.u32 != 0;
    }
    if (std::strcmp(name, "NodeIDs") == 0 && values[i].data_type == ZV_UINT64_ARRAY && values[i].value.array &&
        values[i].value.array->element_count > 0) {
      node = values[i].value.array->elements[0].u64;
    }
  }
  return floating ? 0 : node;
}
}  // namespace

void RMAgRccp::defineResource(RMDefineResourceResponse *response, uint32_t options, const rm_attribute_value_t *values,
                              uint32_t count) {
  RMAgVerUpd *verUpd = getVerUpd();
  if (!verUpd) return RMRccp::defineResource(response, options, values, count);
  if (redirectToLeader(response)) return;
  if (!checkDefineValues(response, values, count)) {
    response->responseComplete();
    return;
  }
  validateDefineParms(values, count);
  zv_resource_handle_t handle;
  uint64_t node = fixedNodeOf(*getClassDef(), values, count);
  if (node != 0) {
    makeResourceHandles(rmcpGbl_->getNodeNumber(), 1, 1, &handle);
    cu_make_rsrc_hndl_1(getClassId(), 1, node, (uint64_t{handle.id[2]} << 32) | handle.id[3], &handle);
  } else {
    makeResourceHandles(rmcpGbl_->getNodeNumber(), 0, 1, &handle);
  }
  RMAttrList row = newRowValues(handle, values, count);
  uint32_t classNumber = verUpd->classNumberOf(getClassDef());
  verUpd->replicate([&](RMVerUpd &u) { u.addResource(classNumber, &handle, row.data(), row.count()); });
  response->defineResourceResponse(&handle, nullptr);
  response->responseComplete();
  int32_t defined = 0;
  reportDynAttributeValues(&defined, 1, nullptr);
}

void RMAgRccp::undefineResources(RMUndefineResourcesResponse *response, uint32_t options,
                                 const zv_resource_handle_t *handles, uint32_t count) {
  RMAgVerUpd *verUpd = getVerUpd();
  if (!verUpd) return RMRccp::undefineResources(response, options, handles, count);
  if (redirectToLeader(response)) return;
  std::vector<zv_resource_handle_t> known;
  for (uint32_t i = 0; i < count; ++i) {
    if (findRcpByHandle(&handles[i])) {
      known.push_back(handles[i]);
    } else {
      response->undefineResourcesResponse(&handles[i], RMCommonError(RM_ERR_UNKNOWN_HANDLE).get());
    }
  }
  if (!known.empty()) {
    uint32_t classNumber = verUpd->classNumberOf(getClassDef());
    verUpd->replicate([&](RMVerUpd &u) {
      for (const zv_resource_handle_t &h : known) u.delResource(classNumber, &h);
    });
    for (const zv_resource_handle_t &h : known) response->undefineResourcesResponse(&h, nullptr);
  }
  response->responseComplete();
  if (known.empty()) return;
  notifyResourcesUndefined(known.data(), static_cast<uint32_t>(known.size()));
  int32_t undefined = 1;
  reportDynAttributeValues(&undefined, 1, nullptr);
}

void RMAgRccp::invokeClassAction(RMActionResponse *response, int32_t actionId, const zv_structured_data_t *input) {
  invokeCoordinationAction(response, actionId, input);
}

void RMAgRccp::invokeCoordinationAction(RMActionResponse *response, int32_t, const zv_structured_data_t *) {
  response->actionErrorResponse(RMCommonError(RM_ERR_UNKNOWN_ACTION).get());
  response->responseComplete();
}

void RMAgRccp::critRsrcChangedState(RMAgRcp *rcp, uint32_t fromState, uint32_t toState) {
  RMNotification n;
  n.kind = RMNotificationKind::CriticalResourceState;
  n.className = getClassName();
  n.handles.push_back(*rcp->getResourceHandle());
  zv_value_t from{}, to{};
  from.u32 = fromState;
  to.u32 = toState;
  n.values.add(0, ZV_UINT32, from);
  n.values.add(1, ZV_UINT32, to);
  rmcpGbl_->notify(n);
}

}  // namespace dorv_rmf2v
