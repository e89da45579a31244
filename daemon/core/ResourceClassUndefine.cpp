// The undefine of the frame: one replicated update that deletes the rows of every named
// resource, under the lock of their trees, or none of them.
#include <memory>
#include <vector>

#include "daemon/core/TOLVA.h"
#include "daemon/core/internal/ResourceClassRccp.h"
#include "daemon/engineq/KARVQ.h"
#include "daemon/model/ResBase.h"
#include "daemon/model/ResList.h"
#include "daemon/peer/UpdCtl.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/OmbrelMessages.h"
#include "platform/registry/store/RMVerUpd.h"
#include "platform/rmf/RMErrors.h"

void ResourceClassRccp::undefineResources(dorv_rmf2v::RMUndefineResourcesResponse *response, uint32_t,
                                          const zv_resource_handle_t *handles, uint32_t count) {
  cu_error_t *refusal = nullptr;
  if (!mayRunHere(response, commandState(false), false, &refusal)) {
    if (refusal != nullptr) refuseWhole(response, refusal);
    return;
  }
  UpdObj update(COMMAND_UPD);
  const upd_rc_t begun = gpUpdCtl->bgnUpdate(&update);
  if (begun == UPD_INVALID_RC || begun == UPD_CANCEL_RC) {
    refuseWhole(response, pkgError(MSG_REPLICATION_NOT_STARTED, MSG_REPLICATION_NOT_STARTED, __func__, __LINE__,
                                   __FILE__, nullptr));
    return;
  }
  // First pass: every handle known, with its model object and its trees. The control
  // points stay reserved until the model objects are undefined: the commit of a deleted row
  // retires its control point, which the model object still names until then.
  bool failed = false;
  std::vector<ResBase *> objects(count, nullptr);
  std::vector<std::unique_ptr<dorv_rmf2v::RMRcpReservation>> reserved;
  ResList trees;
  for (uint32_t i = 0; i < count; ++i) {
    dorv_rmf2v::RMRcp *rcp = findAndReserveRcp(&handles[i]);
    if (rcp != nullptr) reserved.push_back(std::make_unique<dorv_rmf2v::RMRcpReservation>(rcp));
    if (rcp == nullptr) {
      response->undefineResourcesResponse(&handles[i],
                                          dorv_rmf2v::RMCommonError(dorv_rmf2v::RM_ERR_UNKNOWN_HANDLE).get());
      failed = true;
      continue;
    }
    objects[i] = modelObjectOf(rcp);
    if (objects[i] != nullptr) objects[i]->getTrees(trees, nullptr);
  }
  bool locked = false;
  if (!failed && !trees.empty()) {
    locked = gpKARVQ != nullptr && gpKARVQ->LockTrees(trees);
    if (!locked) {
      cu_error_t *error = pkgError(MSG_TREES_LOCKED, MSG_TREES_LOCKED, __func__, __LINE__, __FILE__, nullptr);
      const zv_resource_handle_t none{};
      response->undefineResourcesResponse(&none, error);
      cu_rel_error_1(error);
      failed = true;
    }
  }
  // Second pass: the rows deleted through the update.
  for (uint32_t i = 0; i < count && !failed; ++i) {
    cu_error_t *error = nullptr;
    if (objects[i] != nullptr)
      error = deleteFromRegistry(objects[i]);
    else
      gpRMVerUpd->delResource(its_ClassNumber, &handles[i]);
    if (error != nullptr) {
      response->undefineResourcesResponse(&handles[i], error);
      cu_rel_error_1(error);
      failed = true;
    }
  }
  bool ended = false;
  if (!failed) {
    const upd_rc_t rc = gpUpdCtl->endUpdate(&update);
    ended = true;
    if (rc == UPD_INVALID_RC || rc == UPD_CANCEL_RC || update.getRC() != UPD_SUCCESSFUL_RC) {
      cu_error_t *error = pkgError(MSG_UPDATE_FAILED, MSG_UPDATE_FAILED, __func__, __LINE__, __FILE__, nullptr);
      const zv_resource_handle_t none{};
      response->undefineResourcesResponse(&none, error);
      cu_rel_error_1(error);
      failed = true;
    }
  }
  // The trees of nested groups that undefined members stood for go to the engine too.
  ResList alongside;
  if (!failed) {
    for (uint32_t i = 0; i < count; ++i) {
      response->undefineResourcesResponse(&handles[i], nullptr);
      if (objects[i] == nullptr) continue;
      ResBase *nested = undefinedAlongside(objects[i]);
      objects[i]->setpRcp(nullptr, objects[i]->getRsrcHndl());
      objects[i]->objUnDef(false);
      if (nested != nullptr) nested->getTrees(alongside, nullptr);
    }
  }
  gpUpdCtl->finishCommand(&update, ended);
  if (locked) gpKARVQ->informKARV(trees, true);
  if (!alongside.empty() && gpKARVQ != nullptr) gpKARVQ->informKARV(alongside, true);
  response->responseComplete();
  if (!failed) reportClassEvent("ResourceUndefined");
}
