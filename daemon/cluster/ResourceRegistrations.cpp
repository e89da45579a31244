/*
 * Adds to one batch the registrations that follow a single resource by its handle: OpState,
 * configuration and, where the class has them, MoveState and OpQuorumState. Each registration
 * pairs a callback bound to the resource with a request from handleRequest that points at it, and
 * the batch receives both together. The move and quorum results stay default-constructed when the
 * class lacks those states.
 */
#include "daemon/cluster/internal/ResourceRegistrations.h"

#include <memory>

#include "daemon/cluster/ClassInfoWqt.h"
#include "daemon/cluster/internal/RsrcCallbacks.h"
#include "daemon/model/Resource.h"
#include "platform/wqt/RMACRequests.h"

namespace {

// A handle request with the immediate evaluation the batch waits for.
std::unique_ptr<RMACRequestV1> handleRequest(const zv_resource_handle_t &handle, ClassInfo *info, bool names,
                                             const char *expression, RMACEventCallbackV1 *callback) {
  uint32_t count = 0;
  char **attrNames = nullptr;
  // Without names, or without class information, the request goes out with a null attribute list
  // and a count of 0.
  if (names && info != nullptr) info->getAttrName(count, attrNames);
  return std::make_unique<RMACEventRegHandleRequestV1>(MC_REG_OPTS_IMMED_EVAL, handle, attrNames, count, expression,
                                                       nullptr, callback);
}

}  // namespace

ResourceRegistrations addResourceRegistrations(RegistrationBatch &batch, Resource &resource,
                                               const zv_resource_handle_t &handle, ClassInfo *info,
                                               VerificationCount &verification, MoveStateOrder order) {
  const ConditionBundlePtr &bundle = batch.bundle();
  auto add = [&](RegEvent_t kind, std::shared_ptr<EventCallback> callback, const char *expression, bool names,
                 VerificationCount *counted) {
    // The request takes the raw callback pointer first, because the next line moves the shared
    // pointer away into the batch.
    std::unique_ptr<RMACRequestV1> request = handleRequest(handle, info, names, expression, callback.get());
    return &batch.add(kind, std::move(callback), std::move(request), counted, &resource);
  };
  auto addMove = [&] {
    return add(MOVESTATE_EVENT, std::make_shared<RsrcMoveStateCbk>(&resource, bundle, &verification),
               "MoveState.State != MoveState.State@P", true, &verification);
  };
  const bool hasMove = info != nullptr && info->getHasMoveState();
  ResourceRegistrations added;
  added.op = add(OPSTATE_EVENT, std::make_shared<RsrcOpStateCbk>(&resource, bundle, &verification),
                 "OpState!=OpState@P", true, &verification);
  // At most one of the two order tests holds, so the move registration is added once, on the
  // requested side of CONFIGCHG_EVENT.
  if (hasMove && order == MoveStateOrder::BEFORE_CONFIG) added.move = addMove();
  added.config = add(CONFIGCHG_EVENT, std::make_shared<RsrcConfigChgCbk>(&resource, bundle, &verification),
                     "ConfigChanged", true, &verification);
  if (hasMove && order == MoveStateOrder::AFTER_CONFIG) added.move = addMove();
  // The quorum registration passes null for both verification arguments, so it takes no part in
  // that count; it asks for no attributes either.
  if (info != nullptr && info->getOpQuorumState()) {
    added.quorum = add(RBOQ_EVENT, std::make_shared<RsrcOpQuorumStateCbk>(&resource, bundle, nullptr),
                       "OpQuorumState!=OpQuorumState@P", false, nullptr);
  } else {
    resource.setOpQuorumState(RBOQ_NOT_SUPPORTED, true);
  }
  return added;
}
