// The engine's actions sent as WQT requests: online, offline and reset, each with its
// callback and the resource's bookkeeping of what is outstanding.
#include <cstdlib>
#include <memory>

#include "daemon/model/Action.h"
#include "daemon/model/KARVCallbacks.h"
#include "daemon/model/ModelHost.h"
#include "daemon/model/Node.h"
#include "daemon/model/ResTime.h"
#include "daemon/model/internal/ModelHelpers.h"
#include "daemon/model/Resource.h"
#include "daemon/support/OmbrelTrace.h"
#include "platform/wqt/RMACSessionV1.h"
#include "platform/wqt/WqtErrors.h"

namespace {

struct FreeSd {
  void operator()(zv_structured_data_t *sd) const { cu_free_sd_1(sd); }
};
using OwnedSd = std::unique_ptr<zv_structured_data_t, FreeSd>;

// What an online hands to its resource manager: the number 1, then the handles of the
// action's supporters in their order (an empty array when it has none).
OwnedSd onlineData(const Action &action) {
  OwnedSd sd(cu_new_sd_1(2));
  if (sd == nullptr) return nullptr;
  sd->elements[0].data_type = ZV_UINT32;
  sd->elements[0].value.u32 = 1;
  const std::list<ResBase *> &supporters = action.getSupporters();
  zv_array_t *handles = cu_new_array_1(static_cast<uint32_t>(supporters.size()));
  sd->elements[1].data_type = ZV_RSRC_HANDLE_PTR_ARRAY;
  sd->elements[1].value.array = handles;
  if (handles == nullptr) return nullptr;
  uint32_t i = 0;
  for (ResBase *supporter : supporters) {
    auto *copy = static_cast<zv_resource_handle_t *>(std::malloc(sizeof(zv_resource_handle_t)));
    if (copy == nullptr) return nullptr;
    *copy = *supporter->getRsrcHndl();
    handles->elements[i++].handle = copy;
  }
  return sd;
}

}  // namespace

void Resource::doKARVAction(Action *action, RMACSessionV1 *session, RMACCommandGroupV1 *group) {
  const ActType kind = action->requestedAction;
  if (kind != ACT_SEND_ONLINE && kind != ACT_SEND_OFFLINE && kind != ACT_SEND_RESET) {
    traceError("Resource::doKARVAction %s: action %d cannot be sent", nameOf(this), kind);
    ResBase::isActionValid(action);
    return;
  }
  // The request is made before the lock is taken: the node's name is read under the node's
  // lock, and the supporters' handles need no lock of this resource.
  std::unique_ptr<RMACRequestV1> request;
  RMACCallbackBaseV1 *callback = nullptr;
  const bool failedOption = kind == ACT_SEND_OFFLINE && action->parm.b;
  if (kind == ACT_SEND_ONLINE) {
    std::unique_ptr<char, decltype(&std::free)> nodeName(ResNode != nullptr ? ResNode->getName() : nullptr, &std::free);
    char *names[] = {nodeName.get()};
    OwnedSd data = onlineData(*action);
    request = std::make_unique<RMACOnlineRequestV1>(rsrcHndl, nodeName != nullptr ? names : nullptr,
                                                    nodeName != nullptr ? 1 : 0, data.get());
  } else if (kind == ACT_SEND_OFFLINE) {
    OwnedSd none(cu_new_sd_1(0));
    request = std::make_unique<RMACOfflineRequestV1>(rsrcHndl, failedOption ? MC_OFFLINE_OPTS_FAILED : MC_OFFLINE_OPTS_NONE,
                                                     none.get());
  } else {
    request = std::make_unique<RMACResetRequestV1>(rsrcHndl, nullptr);
  }
  {
    std::lock_guard<std::mutex> guard(its_Lock);
    const ModelHost::ActionTimeouts timeouts = host().actionTimeouts();
    switch (kind) {
      case ACT_SEND_ONLINE: {
        auto *online = new KARVOnlineCallback(action, this, true);
        callback = online;
        its_pAction = action;
        its_pActionCbk = online;
        cancelOfflineTO();
        cancelResetTO();
        // The maximum time-out watches a whole series of attempts, from its first.
        if (its_Retries == 0) startActionTimer(its_pMaximumTO, onlineTimeout() * timeouts.retryCount, MAXIMUM_TO);
        its_OnlineSent = true;
        its_WqtResponse = false;
        ++its_Retries;
        break;
      }
      case ACT_SEND_OFFLINE: {
        auto *offline = new KARVOfflineCallback(action, this, true);
        callback = offline;
        its_pAction = action;
        its_pActionCbk = offline;
        // An offline ends the online series, its maximum and pending time-outs with it.
        cancelOnlineTimers();
        cancelResetTO();
        ++its_OfflineRetries;
        its_OfflineSent = true;
        its_Retries = 0;
        its_MaximumTO = false;
        its_FailedSent = failedOption;
        break;
      }
      default: {
        auto *reset = new KARVResetCallback(action, this, true);
        callback = reset;
        its_pReset = action;
        its_pResetCbk = reset;
        cancelOnlineTO();
        cancelPendingTO();
        cancelOfflineTO();
        ++its_ResetRetries;
        its_ResetSent = true;
        if (its_MaximumTO || its_Retries >= static_cast<int32_t>(timeouts.retryCount)) {
          its_MaximumTO = false;
          its_Retries = 0;
        }
        break;
      }
    }
  }
  traceInfo(1, "Resource::doKARVAction %s: action %d sent", nameOf(this), kind);
  const int rc = session != nullptr && group != nullptr ? session->submitRequest(group->getIndex(), request.get(), callback)
                                                        : static_cast<int>(MC_ERR_SESSION_LOST);
  if (rc == 0) return;
  // A request that never left has its failure for an answer, so that the engine learns of
  // it and the callback is freed.
  traceError("Resource::doKARVAction %s: the request could not be submitted (0x%x)", nameOf(this), rc);
  mc_errnum_t failure = failureRecord(static_cast<uint32_t>(rc));
  processResponse(&failure, action, callback);
  delete callback;
}
