// A member resource's engine work on the engine queue thread, and the node and session
// events of its node.
#include "daemon/model/Action.h"
#include "daemon/model/EngineQueue.h"
#include "daemon/model/Node.h"
#include "daemon/model/ResWork.h"
#include "daemon/model/Resource.h"

// State items carry no value: the state is read when the item runs, so it is the latest one that
// goes to the engine. Cases leave with break and not return, because endWork has to run after each
// item, even one with an unknown reason.
void Resource::doKARVWork(ResWork *work, bool) {
  switch (work->getReason()) {
    case REPORT_STATE: {
      wqt_opstate_t state;
      bool report;
      {
        std::lock_guard<std::mutex> guard(its_Lock);
        // Cleared under the same lock as the read, so a state change that comes after the read no
        // longer finds this item pending.
        its_pStateWork = nullptr;
        state = ResState.load();
        // Compares with what the engine was last told. A state that went from A to B and back to A
        // before the item ran is not reported at all.
        report = isTouched() && state != ReportedState;
        if (report) ReportedState = state;
      }
      if (report) karvCall(REPORT_STATE, karvInt(state));
      break;
    }
    case REPORT_MOVESTATE: {
      zv_movestate_t state;
      bool report;
      {
        std::lock_guard<std::mutex> guard(its_Lock);
        // Operational and move state reports share this one slot.
        its_pStateWork = nullptr;
        state = ResMoveState;
        report = isTouched() && state != ReportedMoveState;
        if (report) ReportedMoveState = state;
      }
      if (report) karvCall(REPORT_MOVESTATE, karvInt(state));
      break;
    }
    case REPORT_RSRC_OPQUORUM_STATE: {
      uint32_t state;
      {
        std::lock_guard<std::mutex> guard(its_Lock);
        its_pRBOQWork = nullptr;
        state = ResBasedOpQuorumState;
      }
      // No earlier value is compared here, so a touched resource reports for each item, even when
      // the quorum state is the same.
      if (isTouched()) karvCall(REPORT_RSRC_OPQUORUM_STATE, karvInt(state));
      break;
    }
    // No daemon object keeps a health value: its producer carries it in the item.
    case REPORT_RSRC_HEALTH_STATE:
      if (isTouched()) karvCall(REPORT_RSRC_HEALTH_STATE, work->parm);
      break;
    case MODIFY_ATTRIBUTES: reportModified(); break;
    case MODIFY_REQUEST: reportRequests(work->parm); break;
    case RETURN_ACTION: returnAction(work); break;
    case REPORT_ACTION: {
      // A timed-out offline is the engine's offline order; every other report its online.
      const auto code = static_cast<Action_RC>(work->parm.i);
      KarvArgs args;
      args.a = karvInt(code);
      args.b = karvPtr(this);
      args.c = karvInt(code == OFFLINE_TIMED_OUT_RC ? ACT_SEND_OFFLINE : ACT_SEND_ONLINE);
      if (EngineQueue *queue = engineQueue()) queue->invokeKARV(REPORT_ACTION, false, args);
      break;
    }
    default: break;
  }
  endWork();
}

// The lock is a unique_lock so that branches can let go of it before they call the engine or
// deleteMe. Losing the node or session stops reports only for fixed resources, while
// SESSION_GAINED and NODE_JOINED turn them on for every type.
void Resource::notifyResource(notify_event_t event) {
  std::unique_lock<std::mutex> guard(its_Lock);
  switch (event) {
    case NODE_FAILURE:
      if (ResType == WQT_TYPE_FIXED) its_Report = false;
      return;
    case SESSION_FAILURE: {
      // The outstanding action and reset go back to the engine as accepted: their answers
      // will not come. One whose answer was taken in already goes back with it.
      void *outstanding[] = {its_pActionCbk != nullptr ? its_pAction : nullptr,
                             its_pResetCbk != nullptr ? its_pReset : nullptr};
      // The slots are emptied before the lock is first dropped, so no other thread can pick up an
      // action that is on its way back. The loop below works on the local array and is not
      // disturbed by changes made while it is unlocked.
      if (outstanding[0] != nullptr) its_pAction = nullptr;
      if (outstanding[1] != nullptr) its_pReset = nullptr;
      its_pActionCbk = its_pResetCbk = nullptr;
      for (void *action : outstanding) {
        if (action == nullptr) continue;
        // The engine holds nothing of an untouched resource, so the action is deleted here and not
        // returned.
        if (!isTouched()) {
          delete static_cast<Action *>(action);
          continue;
        }
        KarvArgs args;
        args.a = karvInt(0);
        args.b = karvPtr(action);
        guard.unlock();
        if (EngineQueue *queue = engineQueue()) queue->invokeKARV(RETURN_ACTION, false, args);
        guard.lock();
      }
      cancelOnlineTimers();
      // Checked only after the outstanding actions are gone from their slots, so a deletion put
      // off because of them can go ahead now.
      if (its_DeleteMe) {
        guard.unlock();
        deleteMe(false);
        return;
      }
      if (ResType == WQT_TYPE_FIXED) its_Report = false;
      return;
    }
    case SESSION_GAINED:
    case NODE_JOINED: {
      its_Report = true;
      const wqt_opstate_t state = ResState.load();
      if (!isTouched() || state == ReportedState) return;
      // Recorded before the lock is released, so a queued REPORT_STATE item that runs in between
      // finds the state already reported.
      ReportedState = state;
      guard.unlock();
      karvCall(REPORT_STATE, karvInt(state));
      return;
    }
    case NODE_UNDEFINED:
      if (ResType == WQT_TYPE_FIXED) its_Report = false;
      // A touched resource, or one with an action or reset outstanding, stays; its_DeleteMe is not
      // set for it here.
      if (isTouched() || its_pAction != nullptr || its_pReset != nullptr) return;
      its_DeleteMe = true;
      guard.unlock();
      deleteMe(false);
      return;
  }
}
