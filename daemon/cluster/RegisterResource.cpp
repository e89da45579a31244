// The registration of one managed resource's events by its handle.
#include <cerrno>

#include "daemon/cluster/ClusterHost.h"
#include "daemon/cluster/EventRegistrar.h"
#include "daemon/cluster/internal/RegistrationBatch.h"
#include "daemon/cluster/HandleChecks.h"
#include "daemon/cluster/internal/ClassInfoWqt.h"
#include "daemon/cluster/internal/RsrcCallbacks.h"
#include "daemon/model/Resource.h"
#include "daemon/support/OmbrelMessages.h"
#include "daemon/support/OmbrelTrace.h"
#include "daemon/support/TOLVAError.h"
#include "platform/wqt/RMACRequests.h"

namespace {

constexpr const char *FUNCTION = "TOLVA::regRsrcEvnt";

// A handle request with the immediate evaluation the batch waits for.
std::unique_ptr<RMACRequestV1> handleRequest(const zv_resource_handle_t &handle, ClassInfo *info, bool names,
                                             const char *expression, RMACEventCallbackV1 *callback) {
  uint32_t count = 0;
  char **attrNames = nullptr;
  if (names) info->getAttrName(count, attrNames);
  return std::make_unique<RMACEventRegHandleRequestV1>(MC_REG_OPTS_IMMED_EVAL, handle, attrNames, count, expression,
                                                       nullptr, callback);
}

}  // namespace

void EventRegistrar::regRsrcEvnt(const char *rgName, const zv_resource_handle_t *rh,
                                 const zv_resource_handle_t *rsrcHndl, uint32_t mandatory, ResSelPolicy policy,
                                 ClassInfo *pClass, ModelRcp *pRcp, Resource *&pRsrc, bool &rsrcGone) {
  traceInfo(1, "TOLVA::regRsrcEvnt() [335] %s", rgName != nullptr ? rgName : "");
  pRsrc = nullptr;
  if (rsrcHndl == nullptr || pClass == nullptr)
    throwError(MSG_FUNCTION_FAILED, MSG_FUNCTION_FAILED, FUNCTION, __LINE__, __FILE__, nullptr, FUNCTION, EINVAL);
  its_Checks.validateRsrcRH(rsrcHndl, 1, false, rsrcGone);
  auto *resource = new Resource(its_Host.modelHost(), rgName, rh, rsrcHndl, mandatory, pClass, RESOURCE, pRcp, false,
                                policy, nullptr, nullptr);
  try {
    if (pClass->getType() != 0x7fffffff) resource->setType(pClass->getType());
    RegistrationBatch batch(FUNCTION, *this);
    const ConditionBundlePtr &bundle = batch.bundle();
    auto add = [&](RegEvent_t kind, std::shared_ptr<EventCallback> callback, const char *expression, bool names,
                   bool counted) {
      std::unique_ptr<RMACRequestV1> request = handleRequest(*rsrcHndl, pClass, names, expression, callback.get());
      return &batch.add(kind, std::move(callback), std::move(request), counted ? &its_Verification : nullptr,
                        resource);
    };
    VerificationCount *counted = &its_Verification;
    RegistrationBatch::Registration *op =
        add(OPSTATE_EVENT, std::make_shared<RsrcOpStateCbk>(resource, bundle, counted), "OpState!=OpState@P", true, true);
    RegistrationBatch::Registration *config = add(
        CONFIGCHG_EVENT, std::make_shared<RsrcConfigChgCbk>(resource, bundle, counted), "ConfigChanged", true, true);
    RegistrationBatch::Registration *move = nullptr, *quorum = nullptr;
    if (pClass->getHasMoveState()) {
      traceInfo(1, "regRsrcEvnt: MoveState Registration for Resource Class:%s Type: %d", pClass->getClsName(),
                static_cast<int>(resource->getType()));
      move = add(MOVESTATE_EVENT, std::make_shared<RsrcMoveStateCbk>(resource, bundle, counted),
                 "MoveState.State != MoveState.State@P", true, true);
    }
    if (pClass->getOpQuorumState()) {
      quorum = add(RBOQ_EVENT, std::make_shared<RsrcOpQuorumStateCbk>(resource, bundle, nullptr),
                   "OpQuorumState!=OpQuorumState@P", false, false);
    } else {
      resource->setOpQuorumState(RBOQ_NOT_SUPPORTED, true);
    }
    try {
      batch.run();
      // Read in the order the ids are kept: operational state, move state, configuration
      // change, quorum state.
      for (RegistrationBatch::Registration *registration : {op, move, config, quorum}) {
        if (registration == nullptr) continue;
        if (ErrorPtr error = batch.responseError(*registration))
          throw TOLVAError(FUNCTION, __LINE__, __FILE__, error.release(), ombrelTrace());
        if (cu_error_t *error = registration->callback->getError())
          throw TOLVAError(FUNCTION, __LINE__, __FILE__, copyOf(error), ombrelTrace());
      }
    } catch (...) {
      batch.cancel();
      throw;
    }
    for (RegistrationBatch::Registration *registration : {op, move, config, quorum}) {
      if (registration == nullptr) continue;
      resource->setRegEvntID(batch.record(*registration));
      batch.handOver(*registration);
    }
  } catch (...) {
    traceInfo(1, "TOLVA::regRsrcEvnt() [308] the resource is released");
    resource->deleteSelf();
    throw;
  }
  pRsrc = resource;
  traceInfo(1, "TOLVA::regRsrcEvnt() [307]");
}
