// What becomes of a resource's sent actions: the resource manager's answers (on the WQT
// dispatch thread), their hand-over to the engine (on the engine queue thread) and the
// action timers that fire (on the worker).
#include "daemon/model/Action.h"
#include "daemon/model/EngineQueue.h"
#include "daemon/model/ModelHost.h"
#include "daemon/model/ResTime.h"
#include "daemon/model/ResWork.h"
#include "daemon/model/Resource.h"
#include "daemon/model/internal/ModelHelpers.h"
#include "daemon/support/OmbrelTrace.h"
#include "platform/wqt/WqtDefs.h"
#include "platform/wqt/WqtErrors.h"

namespace {

// The engine's code for a WQT error number. The platform sends only the numbers listed;
// any other is traced and taken as the resource manager's own error.
Action_RC codeOf(uint32_t errnum) {
  if ((errnum >> 16) == 0) return RM_RETURNED_ERROR_RC;
  switch (errnum) {
    case MC_ERR_RM_FAILED: return RM_RETURNED_ERROR_RC;
    case MC_ERR_NOT_SUPPORTED:
    case MC_ERR_REQUEST_NOT_SUPPORTED:
    case MC_ERR_TYPE_NOT_SUPPORTED: return ACTION_NOT_SUPPORTED_RC;
    case MC_ERR_UNKNOWN_RESOURCE:
    case MC_ERR_RSRC_UNDEFINED:
    case MC_ERR_CLASS_UNDEFINED: return RESOURCE_GONE_RC;
    case MC_ERR_RM_GONE:
    case MC_ERR_RM_NOT_RUNNING:
    case MC_ERR_RM_NO_ANSWER:
    case MC_ERR_SESSION_LOST: return UNREACHABLE_RC;
    case MC_ERR_NODE_DOWN:
    case MC_ERR_NODE_NOT_IN_DOMAIN: return NODE_DOWN_RC;
    default:
      traceError("processResponse:: unknown WQT error number 0x%x taken as the resource manager's error", errnum);
      return RM_RETURNED_ERROR_RC;
  }
}

ResWork *reportItem(Resource *resource, Action_RC code) {
  auto *item = new ResWork(resource, REPORT_ACTION);
  item->parm = karvInt(code);
  return item;
}

}  // namespace

void Resource::processResponse(void *answer, Action *action, const void *callback) {
  const auto *record = static_cast<const mc_errnum_t *>(answer);
  const uint32_t errnum = record->mc_errnum;
  Action_RC code = ACCEPTED_RC;
  bool maximumCancelled = false;
  {
    std::lock_guard<std::mutex> guard(its_Lock);
    const void *&current = callback == its_pResetCbk ? its_pResetCbk : its_pActionCbk;
    if (callback == nullptr || current != callback) {
      traceInfo(1, "processResponse:: %s answer 0x%x of an action already handed back is dropped", nameOf(this),
                errnum);
      return;
    }
    current = nullptr;
    const ActType kind = action->requestedAction;
    const ModelHost::ActionTimeouts timeouts = host().actionTimeouts();
    // Each branch applies only while its request is still outstanding: an answer after a
    // time-out starts no timer.
    if (errnum == 0) {
      if (kind == ACT_SEND_ONLINE && its_OnlineSent) {
        its_WqtResponse = true;
        startActionTimer(its_pOnlineTO, onlineTimeout(), ONLINE_TO);
        startActionTimer(its_pPendingTO, itHasOnlineTimeout ? itsPendingTO : timeouts.timeOut, PENDING_TO);
      } else if (kind == ACT_SEND_OFFLINE && its_OfflineSent) {
        startActionTimer(its_pOfflineTO, timeouts.timeOut, OFFLINE_TO);
      } else if (kind == ACT_SEND_RESET && its_ResetSent) {
        startActionTimer(its_pResetTO, timeouts.timeOut, RESET_TO);
      }
    } else {
      code = codeOf(errnum);
      bool settled = true;
      if (kind == ACT_SEND_ONLINE && its_OnlineSent) {
        its_WqtResponse = true;
        its_OnlineSent = false;
        maximumCancelled = cancelMaxTO();
      } else if (kind == ACT_SEND_OFFLINE && its_OfflineSent) {
        its_OfflineSent = false;
        its_FailedSent = false;
      } else if (kind == ACT_SEND_RESET && its_ResetSent) {
        its_ResetSent = false;
      } else {
        settled = false;
      }
      if (settled) {
        cancelPendingTO();
        cancelOfflineTO();
        cancelResetTO();
      }
      traceError("processResponse:: %s WQT error 0x%x: %s", nameOf(this), errnum,
                 record->mc_error_msg != nullptr ? record->mc_error_msg : "");
    }
  }
  auto *item = new ResWork(this, RETURN_ACTION);
  item->parm = karvPtr(action);
  item->parm2 = karvInt(code);
  item->parm3 = karvInt(errnum);
  EngineQueue *queue = engineQueue();
  if (queue == nullptr || !queue->enabled()) {
    // No engine to hand the outcome to: the action ends here.
    traceError("processResponse:: %s no engine queue takes the outcome", nameOf(this));
    returnAction(item);
    delete item;
    return;
  }
  queue->enqueue(item, false);
  if (!maximumCancelled) return;
  traceInfo(1, "processResponse:: Maximum timer cancelled...report the engine. ");
  queue->enqueue(reportItem(this, MAXIMUM_TIMED_OUT_RC), false);
}

void Resource::returnAction(ResWork *work) {
  auto *action = static_cast<Action *>(work->parm.vp);
  const auto code = static_cast<Action_RC>(work->parm2.i);
  const auto errnum = static_cast<uint32_t>(work->parm3.l);
  if (code != ACCEPTED_RC) action->error = errnum;
  bool touched;
  {
    std::lock_guard<std::mutex> guard(its_Lock);
    if (code == RESOURCE_GONE_RC && !its_DeleteMe) its_DeletePending = true;
    void *&slot = action->requestedAction == ACT_SEND_RESET ? its_pReset : its_pAction;
    if (slot == action) slot = nullptr;
    touched = isTouched();
  }
  EngineQueue *queue = engineQueue();
  if (!touched || queue == nullptr || !queue->enabled()) {
    // No engine knows the resource any longer: nobody else destroys the action.
    delete action;
    return;
  }
  KarvArgs args;
  args.a = karvInt(code);
  args.b = karvPtr(action);
  args.c = karvInt(errnum);
  queue->invokeKARV(RETURN_ACTION, false, args);
}

void Resource::doTime(ResTime *timer) {
  const int reason = timer->getReason();
  {
    std::lock_guard<std::mutex> guard(its_Lock);
    ResTime **slots[] = {&its_pMaximumTO, &its_pOnlineTO, &its_pPendingTO, &its_pOfflineTO, nullptr, &its_pResetTO};
    ResTime **slot = reason >= MAXIMUM_TO && reason <= RESET_TO ? slots[reason] : nullptr;
    // A timer whose slot no longer names it was cancelled while it fired: it only ends.
    if (slot != nullptr && *slot == timer) {
      *slot = nullptr;
      if (!its_DeleteMe) {
        Action_RC code = RM_RETURNED_ERROR_RC;
        switch (reason) {
          case MAXIMUM_TO:
            its_MaximumTO = true;
            its_OnlineSent = false;
            cancelOnlineTO();
            cancelPendingTO();
            code = its_WqtResponse ? MAXIMUM_TIMED_OUT_RC : WQT_TIMED_OUT_RC;
            break;
          case ONLINE_TO:
            its_OnlineTO = true;
            its_OnlineSent = false;
            cancelPendingTO();
            code = ONLINE_TIMED_OUT_RC;
            break;
          case PENDING_TO:
            its_PendingTO = true;
            code = PENDING_TIMED_OUT_RC;
            break;
          case OFFLINE_TO:
            its_OfflineTO = true;
            its_OfflineSent = false;
            code = OFFLINE_TIMED_OUT_RC;
            break;
          default:
            its_ResetTO = true;
            its_ResetSent = false;
            code = RESET_TIMED_OUT_RC;
            break;
        }
        traceInfo(1, "Resource::doTime %s timer %d expired, reporting %d", nameOf(this), reason, code);
        if (EngineQueue *queue = engineQueue()) queue->enqueue(reportItem(this, code), true);
      }
    }
  }
  delete timer;
  // The worker's reference, given back last: it may be the resource's last.
  decRef(false);
}
