// A resource's check of an engine order, after the central object's and its node's: the
// resource itself, its group and tree, then the rules of the order's kind. Every flag is
// read and changed under the lock of the object it belongs to, one object at a time, and no
// lock is held while a refusal goes to the engine.
#include <initializer_list>
#include <memory>

#include "daemon/model/Action.h"
#include "daemon/model/ClassInfo.h"
#include "daemon/model/ModelHost.h"
#include "daemon/model/RG.h"
#include "daemon/model/Resource.h"
#include "daemon/support/OmbrelTrace.h"

namespace {

// The requests of one kind a series may send (the control class's RetryCount).
int64_t retryLimit(Resource &r) { return r.modelHost()->actionTimeouts().retryCount; }

bool stateIn(wqt_opstate_t state, std::initializer_list<wqt_opstate_t> states) {
  for (wqt_opstate_t s : states)
    if (state == s) return true;
  return false;
}

// Whether another constituent of a floating aggregate is active, each constituent under its
// own lock. A constituent whose outstanding online has already ended offline or ineligible
// stops waiting for it first.
bool constituentActive(Resource &aggregate) {
  std::unique_ptr<ResList> constituents(aggregate.getAllConstituents());
  if (constituents == nullptr) return false;
  bool active = false;
  for (ResBase *member : *constituents) {
    if (member->getKind() != RESOURCE) continue;
    auto *c = static_cast<Resource *>(member);
    std::lock_guard<std::mutex> guard(c->its_Lock);
    const wqt_opstate_t state = opStateOf(c->ResState);
    if (c->its_OnlineSent &&
        stateIn(state, {WQT_OPSTATE_FAILED_OFFLINE, WQT_OPSTATE_OFFLINE, WQT_OPSTATE_INELIGIBLE})) {
      c->cancelPendingTO();
      c->cancelOnlineTO();
      c->cancelMaxTO();
      c->its_OnlineSent = false;
    }
    if (c->its_OnlineSent || stateIn(state, {WQT_OPSTATE_ONLINE, WQT_OPSTATE_PENDING_ONLINE})) active = true;
  }
  return active;
}

bool onlineValid(Resource &r, Action *action) {
  const int64_t limit = retryLimit(r);
  Action_RC refusal = ACCEPTED_RC;
  Resource *aggregate = nullptr;
  {
    std::lock_guard<std::mutex> guard(r.its_Lock);
    const wqt_opstate_t state = opStateOf(r.ResState);
    if (r.its_pAction != nullptr || r.its_pReset != nullptr) {
      refusal = ACTION_IN_PROCESS_RC;
    } else if (r.its_MaximumTO || r.its_Retries >= limit) {
      refusal = RETRIES_EXCEEDED_RC;
      r.cancelMaxTO();
      r.cancelOnlineTO();
      r.cancelPendingTO();
      r.cancelOfflineTO();
      r.cancelResetTO();
      traceInfo(1, "Resource::isActionValid() this=%p Online request(=%d) REJECTED - exceeds maximum retres.",
                static_cast<void *>(&r), r.its_Retries + 1);
    } else if (r.its_OnlineSent) {
      refusal = ONLINE_ALREADY_SENT;
    } else if (stateIn(state, {WQT_OPSTATE_UNKNOWN, WQT_OPSTATE_INELIGIBLE, WQT_OPSTATE_PENDING_OFFLINE})) {
      action->reject_state = state;
      refusal = INVALID_PER_STATE_RC;
    } else if (stateIn(state, {WQT_OPSTATE_ONLINE, WQT_OPSTATE_PENDING_ONLINE, WQT_OPSTATE_STUCK_ONLINE})) {
      refusal = NOOP_RC;
    } else if (r.its_Report && r.its_pAggr != nullptr && r.its_pAggr->holdForWalk()) {
      // The constituent rule counts only while the resource's node is up.
      aggregate = r.its_pAggr;
    }
  }
  if (refusal != ACCEPTED_RC) return r.refuseAction(action, refusal);
  if (aggregate == nullptr) return true;
  const bool active = aggregate->getType() == WQT_TYPE_FLOATING && constituentActive(*aggregate);
  aggregate->decRef(false);
  if (active) return r.refuseAction(action, CONSTITUENT_ACTIVE_RC);
  return true;
}

bool offlineValid(Resource &r, Action *action) {
  const int64_t limit = retryLimit(r);
  Action_RC refusal = ACCEPTED_RC;
  {
    std::lock_guard<std::mutex> guard(r.its_Lock);
    const wqt_opstate_t state = opStateOf(r.ResState);
    if (r.its_pAction != nullptr || r.its_pReset != nullptr) {
      refusal = ACTION_IN_PROCESS_RC;
    } else if (r.its_OfflineRetries >= limit) {
      // The refusal clears the series: the next offline is allowed again.
      refusal = OFFLINE_RETRIES_EXCEEDED_RC;
      r.cancelOfflineTO();
      traceInfo(1, "Resource::isActionValid() this=%p Offline request(=%d) REJECTED - exceeds maximum retres.",
                static_cast<void *>(&r), r.its_OfflineRetries + 1);
      r.its_OfflineRetries = 0;
      r.its_OfflineSent = false;
    } else if (r.its_OfflineSent) {
      refusal = OFFLINE_ALREADY_SENT;
    } else if (state == WQT_OPSTATE_FAILED_OFFLINE) {
      action->reject_state = state;
      refusal = INVALID_PER_STATE_RC;
    } else if ((state == WQT_OPSTATE_OFFLINE && !action->parm.b) || state == WQT_OPSTATE_PENDING_OFFLINE) {
      refusal = NOOP_RC;
    }
  }
  if (refusal != ACCEPTED_RC) return r.refuseAction(action, refusal);
  return true;
}

bool resetValid(Resource &r, Action *action) {
  const int64_t limit = retryLimit(r);
  Action_RC refusal = ACCEPTED_RC;
  {
    std::lock_guard<std::mutex> guard(r.its_Lock);
    if (r.its_pReset != nullptr) {
      refusal = ACTION_IN_PROCESS_RC;
    } else if (r.its_ResetRetries >= limit) {
      refusal = RESET_RETRIES_EXCEEDED_RC;
      r.cancelResetTO();
      r.its_ResetRetries = 0;
      r.its_ResetSent = false;
    } else if (r.its_ResetSent) {
      refusal = RESET_ALREADY_SENT;
    }
  }
  if (refusal != ACCEPTED_RC) return r.refuseAction(action, refusal);
  return true;
}

}  // namespace

bool Resource::isActionValid(Action *action) {
  Action_RC refusal = ACCEPTED_RC;
  RG *group = nullptr;
  {
    std::lock_guard<std::mutex> guard(its_Lock);
    if (!isTouched()) {
      refusal = RESOURCE_UNTOUCHED_RC;
    } else if (its_DeleteMe || its_DeletePending) {
      refusal = RESOURCE_GONE_RC;
    } else if (pResClass == nullptr || !pResClass->isControllable()) {
      refusal = ACTION_NOT_SUPPORTED_RC;
    } else if (its_ManualMode) {
      refusal = MANUAL_MODE_RC;
    } else if (its_pRG != nullptr) {
      group = its_pRG->holdForWalk() ? its_pRG : nullptr;
      if (group == nullptr) refusal = RG_GONE_RC;
    }
  }
  if (refusal != ACCEPTED_RC) return refuseAction(action, refusal);
  if (group != nullptr) {
    // The group, or its tree, has refused.
    const bool passed = group->isActionValid(action);
    group->decRef(false);
    if (!passed) return false;
  }
  switch (action->requestedAction) {
    case ACT_SEND_ONLINE: return onlineValid(*this, action);
    case ACT_SEND_OFFLINE: return offlineValid(*this, action);
    case ACT_SEND_RESET: return resetValid(*this, action);
    default: return refuseAction(action, INVALID_REQUEST_RC);
  }
}
