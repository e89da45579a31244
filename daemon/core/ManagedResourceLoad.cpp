// The loading of the stored managed resources: at start-up every row, and again one row
// whose real resource could not be checked with the WQT, 5 seconds later, as often as
// needed. Each row ends loaded (its model member linked to its control point), deleted from
// the registry, or kept on hold for a retry.
#include <exception>
#include <memory>

#include "daemon/support/HandleText.h"
#include "daemon/core/RelationshipRescan.h"
#include "daemon/core/TOLVA.h"
#include "daemon/core/internal/ManagedResourceRccp.h"
#include "daemon/engineq/KARVQ.h"
#include "daemon/model/RG.h"
#include "daemon/model/ResList.h"
#include "daemon/model/Resource.h"
#include "daemon/peer/UpdCtl.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/OmbrelTrace.h"
#include "daemon/support/Worker.h"
#include "platform/registry/store/RMVerUpd.h"

using dorv_rmf2v::RMAttrList;

namespace {

constexpr int32_t LOADED_COLUMNS = MR_SUBSCRIPTION + 1;
constexpr int REASON_LOAD_AGAIN = 0;

const rm_attribute_value_t *typed(const RMAttrList &row, int32_t id, zv_data_type_t type) {
  const rm_attribute_value_t *value = row.find(id);
  return value != nullptr && value->data_type == type ? value : nullptr;
}

const zv_resource_handle_t *handleIn(const RMAttrList &row, int32_t id) {
  const rm_attribute_value_t *value = typed(row, id, ZV_RSRC_HANDLE_PTR);
  return value != nullptr ? value->value.handle : nullptr;
}

uint32_t u32Or(const RMAttrList &row, int32_t id, uint32_t otherwise) {
  const rm_attribute_value_t *value = typed(row, id, ZV_UINT32);
  return value != nullptr ? value->value.u32 : otherwise;
}

// A resource that is managed already, or a group that is a managed member already.
bool managedAlready(ResBase *member) {
  if (member->getKind() == RESGROUP) return static_cast<RG *>(member)->getRGToRsrc(true) != nullptr;
  auto *resource = dynamic_cast<Resource *>(member);
  return resource != nullptr && resource->isMgdRes(true);
}

}  // namespace

void RccpTime::doTime() { pCallback->doTime(this); }

void ManagedResourceRccp::createRsrc(unsigned retry, zv_resource_handle_t handle) {
  TOLVA &tolva = *getTOLVA();
  // The placeholder of the earlier retry of this handle goes.
  if (ResBase *placeholder = tolva.findRsrcByRH(LISTINVALID, &handle)) {
    tolva.directory().removeThis(LISTINVALID, placeholder);
    placeholder->deleteSelf();
  }
  eachStoredRow(LOADED_COLUMNS, [&](const RMAttrList &row) {
    const zv_resource_handle_t *managed = handleIn(row, MR_MANAGEDRESOURCE);
    if (retry == 0 || (managed != nullptr && cu_rsrcs_are_same_1(managed, &handle))) loadRow(row, retry);
  });
}

ManagedResourceRccp::LoadOutcome ManagedResourceRccp::loadRow(const RMAttrList &row, unsigned retry) {
  TOLVA &tolva = *getTOLVA();
  const zv_resource_handle_t *own = handleIn(row, MR_HANDLE);
  const zv_resource_handle_t *managed = handleIn(row, MR_MANAGEDRESOURCE);
  const rm_attribute_value_t *memberOfValue = typed(row, MR_MEMBEROF, ZV_CHAR_PTR);
  const char *memberOf = memberOfValue != nullptr ? memberOfValue->value.text : nullptr;
  const uint32_t mandatory = u32Or(row, MR_MANDATORY, 1);
  const auto policy = static_cast<ResSelPolicy>(u32Or(row, MR_SELECTFROMPOLICY, ORDEREDPOLICY));
  const rm_attribute_value_t *subscriptions = typed(row, MR_SUBSCRIPTION, ZV_SD_PTR_ARRAY);
  auto *rcp = own != nullptr ? dynamic_cast<ManagedResourceRcp *>(findRcpByHandle(own)) : nullptr;

  RG *group = nullptr;
  ResBase *member = nullptr;
  bool registrationFailed = false, gone = false;
  cu_error_t *error = nullptr;
  if (managed != nullptr)
    error = tolva.verifyRsrcObj(managed, memberOf, mandatory, RESOURCE, group, policy, member, registrationFailed,
                                gone, false, true);
  const bool inError = error != nullptr;
  if (inError) {
    traceError("ManagedResourceRccp::createRsrc() %s in %s does not verify: %s",
               handleText(*managed).c_str(), memberOf != nullptr ? memberOf : "", cu_get_errmsg_1(error));
    cu_rel_error_1(error);
  }
  if (member != nullptr) member->resetUncontrollable();

  if (own != nullptr && group != nullptr && member != nullptr && !managedAlready(member)) {
    Resource *made = nullptr;
    error = tolva.createRsrcObj(own, memberOf, managed, mandatory, RESOURCE, rcp, group, policy, nullptr,
                                subscriptions != nullptr ? subscriptions->value.array : nullptr, member, made, inError);
    if (error != nullptr) {
      traceError("ManagedResourceRccp::createRsrc() %s", cu_get_errmsg_1(error));
      cu_rel_error_1(error);
    }
    if (rcp != nullptr && made != nullptr) rcp->setpRsrc(made);
    if (retry != 0) {
      if (rcp != nullptr) rcp->setOnHold(false);
      ResList trees;
      group->getTrees(trees, nullptr);
      if (gpKARVQ != nullptr) gpKARVQ->informKARV(trees, true);
      requestRelationshipRescan();
    }
    return LOADED;
  }

  // Only the member's own resource manager answering that the handle is unknown deletes
  // the row: a check that could not be made (no answer in time, no manager running, a
  // member class the daemon has not read) is made again later.
  const bool classKnown = managed != nullptr && tolva.getClsInfo(cu_get_resource_class_id_1(managed)) != nullptr;
  if (managed != nullptr && !gone && (registrationFailed || !classKnown)) {
    if (member == nullptr) {
      auto *placeholder = new ResBase(&tolva.modelHost());
      placeholder->setRsrcHndl(managed);
      tolva.enqueue(LISTINVALID, placeholder);
    }
    armRetry(*managed, rcp);
    return RETRIED;
  }

  // A resource registered for this row alone is retired with it.
  if (member != nullptr && member->getKind() == RESOURCE) TOLVA::delRes(member, false);
  if (own != nullptr) {
    try {
      gpRMVerUpd->delResource(getClassNumber(), own);
    } catch (const std::exception &failure) {
      traceError("ManagedResourceRccp::createRsrc() row not deleted: %s", failure.what());
      tolva.setUpdInvalid();
    }
  }
  return DELETED;
}

void ManagedResourceRccp::armRetry(const zv_resource_handle_t &managed, ManagedResourceRcp *rcp) {
  auto *timer = new RccpTime(RETRY_SECONDS, this);
  timer->setReason(REASON_LOAD_AGAIN);
  timer->setParam(managed);
  pItsRegRetry.store(timer);
  if (rcp != nullptr) rcp->setOnHold(true);
  traceInfo(1, "ManagedResourceRccp::createRsrc() %s is loaded again in %d seconds",
            handleText(managed).c_str(), RETRY_SECONDS);
  startRetry(timer);
}

void ManagedResourceRccp::startRetry(RccpTime *timer) {
  if (gpTimerWorkerThread == nullptr) {
    delete timer;
    return;
  }
  {
    dorv_base::MutexLock lock(its_RetryLock);
    its_PendingRetries.insert(timer);
  }
  gpTimerWorkerThread->startTimer(timer, false);
}

ManagedResourceRccp::~ManagedResourceRccp() {
  std::set<RccpTime *> pending;
  {
    dorv_base::MutexLock lock(its_RetryLock);
    pending.swap(its_PendingRetries);
  }
  for (RccpTime *timer : pending) {
    if (gpTimerWorkerThread != nullptr) gpTimerWorkerThread->cancelTimer(timer, false);
    delete timer;
  }
}

void ManagedResourceRccp::doTime(RccpTime *timer) {
  {
    dorv_base::MutexLock lock(its_RetryLock);
    if (its_PendingRetries.erase(timer) == 0) return;  // deleted by the class control point's end
  }
  if (timer->getReason() != REASON_LOAD_AGAIN) {
    delete timer;
    return;
  }
  // The retry changes the registry (a row it deletes) in a serialised update of its own.
  auto update = std::make_unique<UpdObj>(WQT_UPD);
  upd_rc_t rc = gpUpdCtl != nullptr ? gpUpdCtl->bgnUpdate(update.get()) : UPD_INVALID_RC;
  if (rc != UPD_OWNED_RC) {
    TOLVA *tolva = getTOLVA();
    if (tolva != nullptr && tolva->isMaster() && gpTimerWorkerThread != nullptr) {
      // The update controller is busy with another update: the worker would wait for itself.
      timer->setTime(RETRY_SECONDS);
      pItsRegRetry.store(timer);
      startRetry(timer);
      return;
    }
    delete timer;
    return;
  }
  try {
    createRsrc(1, timer->getParam());
  } catch (const std::exception &failure) {
    traceError("ManagedResourceRccp::doTime() %s", failure.what());
  }
  rc = gpUpdCtl->endUpdate(update.get());
  if (rc == UPD_SENT_RC) static_cast<void>(update.release());
  delete timer;
}
