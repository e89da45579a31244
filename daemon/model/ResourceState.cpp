// The observed states of a resource as the WQT callbacks hand them in: the outstanding
// actions they answer settled, stored and reported to the engine once; and its
// resource-based operational quorum state.
#include <cstring>
#include <memory>

#include "daemon/model/EngineQueue.h"
#include "daemon/model/ModelHost.h"
#include "daemon/model/Node.h"
#include "daemon/model/ResWork.h"
#include "daemon/model/Resource.h"
#include "daemon/support/OmbrelTrace.h"

namespace {

// Code level of the move-state and operational-quorum reports.
constexpr uint32_t CODE_LEVEL_1_2 = 0x01020000;

}  // namespace

// Runs under its_Lock, which setState holds, and returns what is left to the caller: whether to
// store a failed offline instead, and the aggregate whose constituents need their timers
// cancelled.
Resource::Settled Resource::settleActions(wqt_opstate_t state) {
  Settled settled;
  const wqt_opstate_t s = opStateOf(state);
  // The branches fall through: each state also settles what the states below it settle.
  const bool unknown = s == WQT_OPSTATE_UNKNOWN;
  // UNKNOWN and FAILED_OFFLINE make failed, offline and resetEnds true, OFFLINE the last two,
  // STUCK_ONLINE and PENDING_OFFLINE only resetEnds. Online, pending online and ineligible make
  // none of them true and are left to the switch.
  const bool failed = unknown || s == WQT_OPSTATE_FAILED_OFFLINE;
  const bool offline = failed || s == WQT_OPSTATE_OFFLINE;
  const bool resetEnds = offline || s == WQT_OPSTATE_STUCK_ONLINE || s == WQT_OPSTATE_PENDING_OFFLINE;
  if (unknown && PriorState != WQT_OPSTATE_UNKNOWN) PriorState = ResState;
  if (failed) {
    // The comparison covers the 15 characters of the literal, so longer class names that begin
    // with it match too.
    if (ResClsName != nullptr && strncmp(ResClsName, "VEK.Application", 15) == 0) {
      its_PendingTO = false;
      its_OnlineSent = false;
    }
    // Must come before the offline step reads the flag: an unknown or failed offline state is then
    // stored as it came.
    its_FailedSent = false;
    its_MaximumTO = false;
    // Zero ends the series of attempts: the next online that doKARVAction sends starts a new
    // maximum time-out.
    its_Retries = 0;
    cancelOnlineTimers();
  }
  if (offline) {
    its_OfflineSent = false;
    its_OfflineRetries = 0;
    its_ResetRetries = 0;
    // Only an observed offline still finds the failed option outstanding.
    settled.storeFailed = its_FailedSent;
    cancelOfflineTO();
  }
  if (resetEnds) {
    its_ResetRetries = 0;
    its_ResetSent = false;
    cancelResetTO();
  }
  switch (s) {
    case WQT_OPSTATE_ONLINE:
      its_PendingTO = false;
      its_OnlineSent = false;
      its_Retries = 0;
      its_MaximumTO = false;
      cancelOnlineTimers();
      its_FailedSent = false;
      // Handed back and not walked here, because cancelSiblingTimers locks each constituent, this
      // one among them, and a thread cannot lock a std::mutex it already holds.
      settled.siblings = its_pAggr != nullptr && its_pAggr->ResType == WQT_TYPE_FLOATING ? its_pAggr : nullptr;
      break;
    case WQT_OPSTATE_PENDING_ONLINE:
      // The first pending online satisfies the pending time-out, every later one restarts
      // the online time-out.
      restartOnlineTO();
      cancelPendingTO();
      // its_Retries and the maximum time-out are left alone, as the online attempt is still under
      // way.
      its_FailedSent = false;
      break;
    case WQT_OPSTATE_INELIGIBLE:
      cancelOnlineTimers();
      its_PendingTO = false;
      its_OnlineSent = false;
      its_Retries = 0;
      its_MaximumTO = false;
      break;
    default: break;
  }
  return settled;
}

// The caller must hold no constituent's lock and must keep the aggregate alive during the walk.
void Resource::cancelSiblingTimers(Resource *aggregate) {
  std::unique_ptr<ResList> constituents(aggregate->getPtr(MBRS, false, false));
  if (constituents == nullptr) return;
  for (ResBase *constituent : *constituents) {
    auto *sibling = static_cast<Resource *>(constituent);
    std::lock_guard<std::mutex> guard(sibling->its_Lock);
    sibling->cancelOnlineTimers();
  }
}

void Resource::setState(wqt_opstate_t state) {
  EngineQueue *queue = engineQueue();
  const bool engineOn = queue != nullptr && queue->enabled();
  ResWork *report = nullptr;
  Resource *aggregate;
  {
    std::lock_guard<std::mutex> guard(its_Lock);
    const Settled settled = settleActions(state);
    // The aggregate is held by the count alone: its lock comes before this one's.
    aggregate = settled.siblings != nullptr && settled.siblings->holdForWalk() ? settled.siblings : nullptr;
    if (settled.storeFailed) {
      traceInfo(1, "Resource::setState() state %d stored as failed offline (%d): an offline with the failed option is out",
                state, WQT_OPSTATE_FAILED_OFFLINE);
      ResState = WQT_OPSTATE_FAILED_OFFLINE;
    } else {
      ResState = state;
    }
    // A fixed resource is reported only while its node is set and touched; other types need no
    // node.
    const bool reportable = ResType != WQT_TYPE_FIXED || (ResNode != nullptr && ResNode->isTouched());
    // its_pStateWork is shared with setMoveState, so an outstanding item of either kind holds back
    // the next. The item is given no state value: getState returns whatever is stored when it is
    // called.
    if (engineOn && isTouched() && reportable && its_pStateWork == nullptr && its_Report && ResState != ReportedState) {
      report = new ResWork(this, REPORT_STATE);
      its_pStateWork = report;
    }
  }
  // The constituents of a floating aggregate that came online are taken with no lock held.
  if (aggregate != nullptr) {
    cancelSiblingTimers(aggregate);
    aggregate->decRef(false);
  }
  if (report != nullptr) queue->enqueue(report, false);
}

void Resource::setMoveState(zv_movestate_t state, bool store) {
  EngineQueue *queue = engineQueue();
  const bool engineOn = queue != nullptr && queue->enabled();
  ResWork *report = nullptr;
  {
    std::lock_guard<std::mutex> guard(its_Lock);
    if (ResType != WQT_TYPE_FLOATING && ResType != WQT_TYPE_CONCURRENT) return;
    // Stored even below the code level, so that getMoveState can return it once the level is
    // enabled. With store false, the value already held is considered for a report.
    if (store) ResMoveState = state;
    if (!host().codeEnabled(CODE_LEVEL_1_2)) {
      traceInfo(1, "Resource::setMoveState() Move state not reported as TOLVA_1_2 code not enabled");
      return;
    }
    if (engineOn && isTouched() && its_pStateWork == nullptr && ResMoveState != ReportedMoveState) {
      report = new ResWork(this, REPORT_MOVESTATE);
      its_pStateWork = report;
    }
  }
  if (report != nullptr) queue->enqueue(report, false);
}

wqt_opstate_t Resource::getState(bool readOnly) {
  std::lock_guard<std::mutex> guard(its_Lock);
  // Records the state as reported. After such a read of OFFLINE, setState storing OFFLINE again
  // queues nothing, while a different state does qualify for a report.
  if (!readOnly) ReportedState = ResState;
  return ResState;
}

zv_movestate_t Resource::getMoveState() {
  std::lock_guard<std::mutex> guard(its_Lock);
  return host().codeEnabled(CODE_LEVEL_1_2) ? ResMoveState : ZV_MOVESTATE_NOTSUPPORTED;
}

void Resource::setOpQuorumState(uint32_t value, bool store) {
  EngineQueue *queue = engineQueue();
  const bool engineOn = queue != nullptr && queue->enabled();
  ResWork *report = nullptr;
  {
    std::lock_guard<std::mutex> guard(its_Lock);
    // With store false the value stays as it is and is only reported. Unlike setState, this method
    // does not compare it with an earlier report.
    if (store) ResBasedOpQuorumState = value;
    if (!host().codeEnabled(CODE_LEVEL_1_2)) {
      traceInfo(1, "Resource based operational quorum not reported because of co-existence concerns");
      return;
    }
    traceInfo(1, "Reporting resource based operational quorum. set_only=%d", store);
    if (engineOn && isTouched() && its_Report) {
      report = new ResWork(this, REPORT_RSRC_OPQUORUM_STATE);
      its_pRBOQWork = report;
    }
  }
  if (report != nullptr) queue->enqueue(report, false);
}

uint32_t Resource::getOpQuorumState() {
  std::lock_guard<std::mutex> guard(its_Lock);
  // Below the code level the caller gets RBOQ_NOT_SUPPORTED, although the value set is kept.
  return host().codeEnabled(CODE_LEVEL_1_2) ? ResBasedOpQuorumState : RBOQ_NOT_SUPPORTED;
}
