// The define of the frame: checks, then one replicated update that writes the new row, and
// the model object built once the row is committed.
#include <exception>
#include <new>
#include <vector>

#include "daemon/cluster/PeerClassAction.h"
#include "daemon/core/TOLVA.h"
#include "daemon/core/internal/ResourceClassRccp.h"
#include "daemon/core/internal/ResourceRcp.h"
#include "daemon/engineq/KARVQ.h"
#include "daemon/model/ResList.h"
#include "daemon/peer/ReplaceConfig.h"
#include "daemon/peer/UpdCtl.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/OmbrelMessages.h"
#include "daemon/support/OmbrelTrace.h"
#include "platform/registry/store/RMVerUpd.h"
#include "platform/rmf/RMErrors.h"

using dorv_rmf2v::RMAttrList;

namespace {

constexpr int ERROR_REPEATED = 0x18004;
constexpr int ERROR_REQUIRED = 0x18006;
constexpr int ERROR_REPLACE_MODE = 0x1e;
// The reason the replace timer is started again with after a definition.
constexpr int REPLACE_TIMER_DEFINED = 2;

bool beganUpdate(upd_rc_t rc) { return rc != UPD_INVALID_RC && rc != UPD_CANCEL_RC; }

cu_error_t *updateFailed(const char *function) {
  return pkgError(MSG_UPDATE_FAILED, MSG_UPDATE_FAILED, function, __LINE__, __FILE__, nullptr);
}

}  // namespace

cu_error_t *ResourceClassRccp::checkDefineValues(const rm_attribute_value_t *values, uint32_t count) {
  const dorv_rmf::RMClassDef &def = *getClassDef();
  std::vector<bool> seen(def.persResAttrCount, false);
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t id = values[i].attribute_id;
    if (id < 0 || static_cast<uint32_t>(id) >= def.persResAttrCount)
      return pkgCommonError(dorv_rmf2v::RM_ERR_ATTR_RANGE, __func__, __LINE__, __FILE__, nullptr);
    const char *name = def.pPersResAttrs[id].pName;
    if (seen[id]) return pkgError(ERROR_REPEATED, MSG_ATTR_REPEATED, __func__, __LINE__, __FILE__, nullptr, name);
    seen[id] = true;
    if (values[i].data_type != def.pPersResAttrs[id].dataType)
      return pkgCommonError(dorv_rmf2v::RM_ERR_WRONG_TYPE, __func__, __LINE__, __FILE__, nullptr);
    if (dorv_rmf2v::RMTestIdBit(def.pInvAttrList, id))
      return pkgError(dorv_rmf2v::RM_ERR_ATTR_RANGE, MSG_ATTR_INVALID_AT_DEFINE, __func__, __LINE__, __FILE__,
                      nullptr, name);
    if (cu_error_t *error = checkDefineValue(values[i])) return error;
  }
  for (uint32_t id = 0; id < def.persResAttrCount; ++id)
    if (dorv_rmf2v::RMTestIdBit(def.pReqdAttrList, static_cast<int32_t>(id)) && !seen[id])
      return pkgError(ERROR_REQUIRED, MSG_ATTR_REQUIRED, __func__, __LINE__, __FILE__, nullptr,
                      def.pPersResAttrs[id].pName);
  return nullptr;
}

RMAttrList ResourceClassRccp::newRow(const RMAttrList &definition, const rm_attribute_value_t *values, uint32_t count,
                                     zv_resource_handle_t &handle) {
  makeResourceHandles(getTOLVA()->getMyNodeNum(), 0, 1, &handle);
  // The row: its handle, its variety, then the given attributes in id order.
  RMAttrList given;
  for (uint32_t i = 0; i < definition.count(); ++i)
    for (uint32_t j = 0; j < count; ++j)
      if (values[j].attribute_id == definition[i].attribute_id)
        given.add(definition[i].attribute_id, definition[i].data_type, definition[i].value);
  return newRowValues(handle, given.data(), given.count());
}

void ResourceClassRccp::defineResource(dorv_rmf2v::RMDefineResourceResponse *response, uint32_t,
                                       const rm_attribute_value_t *values, uint32_t count) {
  if (leadsReplacement()) return defineInReplacement(response, values, count);
  cu_error_t *refusal = nullptr;
  if (!mayRunHere(response, commandState(false), true, &refusal)) {
    if (refusal != nullptr) refuseWhole(response, refusal);
    return;
  }
  if (cu_error_t *error = checkDefineValues(values, count)) {
    refuseWhole(response, error);
    return;
  }
  commitDefine(response, values, count);
}

void ResourceClassRccp::commitDefine(dorv_rmf2v::RMDefineResourceResponse *response,
                                     const rm_attribute_value_t *values, uint32_t count) {
  UpdObj update(COMMAND_UPD);
  if (!beganUpdate(gpUpdCtl->bgnUpdate(&update))) {
    refuseWhole(response, pkgError(MSG_REPLICATION_NOT_STARTED, MSG_REPLICATION_NOT_STARTED, __func__, __LINE__,
                                   __FILE__, nullptr));
    return;
  }
  bool ended = false, committed = false, locked = false;
  cu_error_t *error = nullptr;
  zv_resource_handle_t handle{};
  ResList trees;
  try {
    RMAttrList definition = withDefaults(values, count);
    error = prepareDefine(definition, trees);
    if (error == nullptr && !trees.empty()) {
      locked = gpKARVQ != nullptr && gpKARVQ->LockTrees(trees);
      if (!locked) error = pkgError(MSG_TREES_LOCKED, MSG_TREES_LOCKED, __func__, __LINE__, __FILE__, nullptr);
    }
    if (error == nullptr) error = verifyDefinition(definition);
    if (error == nullptr) {
      RMAttrList row = newRow(definition, values, count, handle);
      gpRMVerUpd->addResource(its_ClassNumber, &handle, row.data(), row.count());
      const upd_rc_t rc = gpUpdCtl->endUpdate(&update);
      ended = true;
      committed = beganUpdate(rc) && update.getRC() == UPD_SUCCESSFUL_RC;
      if (!committed) {
        error = updateFailed(__func__);
      } else if (dorv_rmf2v::RMRcp *rcp = findRcpByHandle(&handle)) {
        error = createModelObj(rcp, handle, definition);
      } else {
        traceError("ResourceClassRccp::commitDefine() no control point for the new row of %s", getClassName());
        error = updateFailed(__func__);
      }
    }
  } catch (const std::exception &) {
    dorv_rmf2v::RMErrorPtr mapped = dorv_rmf2v::RMMapExceptionToError(std::current_exception());
    getTOLVA()->setUpdInvalid();
    cu_dup_error_1(mapped.get(), &error);
  }
  if (error != nullptr) defineFailed();
  definitionDone();
  const bool answerFirst = committed && answersBeforeComplete();
  if (!answerFirst) gpUpdCtl->finishCommand(&update, ended);
  if (error != nullptr && (!committed || (dropsUnbuiltRows() && dropRow(handle)))) {
    refuseWhole(response, error);
  } else {
    // A committed row is answered with its handle, with the error of a model object that
    // could not be built.
    response->defineResourceResponse(&handle, error);
    response->responseComplete();
    if (error != nullptr) cu_rel_error_1(error);
    else reportClassEvent("ResourceDefined");
  }
  if (answerFirst) gpUpdCtl->CMDComplete(&update);
  if (locked) gpKARVQ->informKARV(trees, true);
}

bool ResourceClassRccp::dropRow(const zv_resource_handle_t &handle) {
  UpdObj update(COMMAND_UPD);
  if (!beganUpdate(gpUpdCtl->bgnUpdate(&update))) return false;
  try {
    gpRMVerUpd->delResource(its_ClassNumber, &handle);
  } catch (const std::exception &failure) {
    traceError("ResourceClassRccp::dropRow() %s: %s", getClassName(), failure.what());
    gpUpdCtl->cancelUpd(&update);
    return false;
  }
  const bool dropped = beganUpdate(gpUpdCtl->endUpdate(&update)) && update.getRC() == UPD_SUCCESSFUL_RC;
  if (dropped) gpUpdCtl->CMDComplete(&update);
  return dropped;
}

bool ResourceClassRccp::leadsReplacement() {
  ReplaceConfig *replace = gpReplaceConfig;
  return replace != nullptr && getTOLVA() != nullptr && getTOLVA()->isMaster() && replace->isInReplaceConfigMode() &&
         replace->getReplaceLead() != 0;
}

void ResourceClassRccp::defineInReplacement(dorv_rmf2v::RMDefineResourceResponse *response,
                                            const rm_attribute_value_t *values, uint32_t count) {
  ReplaceConfig &replace = *gpReplaceConfig;
  // The timer may have ended the replacement before it was stopped.
  replace.cancelReplTimer();
  if (!replace.isInReplaceConfigMode()) {
    refuseWhole(response, pkgError(ERROR_REPLACE_MODE, MSG_REPLACE_MODE, __func__, __LINE__, __FILE__, nullptr));
    return;
  }
  zv_resource_handle_t handle{};
  cu_error_t *error = nullptr;
  try {
    error = recordDefinition(values, count, handle);
  } catch (const std::exception &) {
    dorv_rmf2v::RMErrorPtr mapped = dorv_rmf2v::RMMapExceptionToError(std::current_exception());
    cu_dup_error_1(mapped.get(), &error);
  }
  definitionDone();
  if (error != nullptr) {
    refuseWhole(response, error);
    if (cu_error_t *ended = replace.abortReplaceConfig()) cu_rel_error_1(ended);
    return;
  }
  response->defineResourceResponse(&handle, nullptr);
  response->responseComplete();
  replace.startReplTimer(REPLACE_TIMER_DEFINED);
}

cu_error_t *ResourceClassRccp::recordDefinition(const rm_attribute_value_t *values, uint32_t count,
                                                zv_resource_handle_t &handle) {
  ReplaceConfig &replace = *gpReplaceConfig;
  if (cu_error_t *error = checkDefineValues(values, count)) return error;
  const RMAttrList definition = withDefaults(values, count);
  // Checked against the replacement's records only: the model is the configuration being
  // replaced, and a definition may name another one of the replacement.
  if (cu_error_t *error = replaceCheck(definition)) return error;
  RMAttrList row = newRow(definition, values, count, handle);
  if (cu_error_t *error = replace.defineResourceReplace(its_ClassNumber, handle, row.data(), row.count())) return error;
  dorv_rmf2v::RMRcp *rcp = createRCP(&handle, row.data(), row.count());
  if (rcp == nullptr) throw std::bad_alloc();
  ReplaceInfo record;
  record.rh = handle;
  auto *resource = dynamic_cast<ResourceRcp *>(rcp);
  record.name = resource != nullptr ? resource->getName() : "";
  record.row = std::move(row);
  if (!replace.records().save(its_MapEntity, std::move(record))) {
    // Another definition of the replacement holds the name: the control point, not yet
    // added, goes with the refusal (the abort that follows frees only recorded ones).
    traceError("ResourceClassRccp::recordDefinition() %s: the name is recorded already", getClassName());
    delete rcp;
    return pkgError(MSG_FUNCTION_FAILED, MSG_FUNCTION_FAILED, __func__, __LINE__, __FILE__, nullptr,
                    "ReplaceRecords::save", 0);
  }
  // Added once its record is there: the reporter, told of it, reads its values from the record.
  addRcp(rcp);
  // The replace client addresses the new resource at once through a control point of its own.
  return replace.getQelCfgClient() != 0 ? invokePeerRcp(handle) : nullptr;
}

cu_error_t *ResourceClassRccp::invokePeerRcp(const zv_resource_handle_t &handle) {
  // Sent as this daemon to itself, which redirects it to the replace client (invokeClassAction).
  RMACInvokeClassActionRequestV1 request(getClassName(), "CreatePeerRcp", 0, 0, 1, ZV_RSRC_HANDLE_PTR, &handle);
  return invokePeerClassAction(request);
}

