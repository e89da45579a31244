// The move-state and quorum-state callbacks of one resource.
#include "daemon/cluster/internal/EventValues.h"
#include "daemon/cluster/internal/RsrcCallbacks.h"
#include "daemon/model/ModelHost.h"
#include "daemon/model/Resource.h"
#include "daemon/support/OmbrelTrace.h"
#include "platform/wqt/WqtErrors.h"

namespace {

// From code level 1.2.0.0 on, a move or quorum registration's error counts as one.
constexpr uint32_t ERRORS_COUNT_FROM = 0x1020000;

// Without a host the error does not count. The constant holds one byte for each part of the level:
// 01, 02, 00, 00 for 1.2.0.0.
bool errorsCount(Resource &resource) {
  ModelHost *host = resource.modelHost();
  return host != nullptr && host->codeEnabled(ERRORS_COUNT_FROM);
}

}  // namespace

// On an error the resource is made invalid at either code level; the level decides only whether
// the error is returned or just traced.
ErrorPtr RsrcMoveStateCbk::handle(ResBase &target, const mc_event_2_t &event) {
  auto &resource = static_cast<Resource &>(target);
  if (event.mc_error.mc_errnum != 0) {
    resource.setValid(false, false);
    resource.setAwait(true);
    if (errorsCount(resource)) return registrationError(event, "RsrcMoveStateCbk::handleCallback");
    traceInfo(1, "RsrcMoveStateCbk::handleCallback() [402] %s", event.mc_error.mc_error_msg);
    return nullptr;
  }
  resource.setValid(true, false);
  const EventValues values(event);
  if (values.moveState) {
    traceInfo(2, "RsrcMoveStateCbk::handleCallback MoveState = %d MoveFromNodes count =%d",
              static_cast<int>(*values.moveState), static_cast<int>(values.moveFromCount));
    // The nodes are stored first, so they are in place when setMoveState runs.
    resource.setMoveFromNodes(values.moveFromNodes, values.moveFromCount);
    resource.setMoveState(static_cast<zv_movestate_t>(*values.moveState), true);
  }
  return nullptr;
}

// Unlike the move callback, this one leaves the validity alone unless an error counts: neither a
// success, nor an empty selection, nor an error below the code level calls setValid.
ErrorPtr RsrcOpQuorumStateCbk::handle(ResBase &target, const mc_event_2_t &event) {
  auto &resource = static_cast<Resource &>(target);
  if (event.mc_error.mc_errnum != 0) {
    resource.setAwait(true);
    // The await mark is already set at this point, so an empty selection sets it too.
    if (event.mc_error.mc_errnum == MC_ERR_NO_MATCH) return nullptr;
    if (!errorsCount(resource)) {
      traceInfo(1, "RsrcOpQuorumStateCbk::handleCallback() [407] %s", event.mc_error.mc_error_msg);
      return nullptr;
    }
    resource.setValid(false, false);
    return registrationError(event, "RsrcOpQuorumStateCbk::handleCallback");
  }
  const EventValues values(event);
  if (values.quorumState) {
    traceInfo(2, "RsrcOpQuorumStateCbk::handleCallback() [406] %u", *values.quorumState);
    resource.setOpQuorumState(*values.quorumState, true);
  }
  if (values.name != nullptr) resource.setName(values.name);
  return nullptr;
}
