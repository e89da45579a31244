// The observed states of a resource as the WQT callbacks hand them in: stored and reported
// to the engine once; and its resource-based operational quorum state.
#include "daemon/model/EngineQueue.h"
#include "daemon/model/ModelHooks.h"
#include "daemon/model/ModelHost.h"
#include "daemon/model/Node.h"
#include "daemon/model/ResWork.h"
#include "daemon/model/Resource.h"
#include "daemon/support/OmbrelTrace.h"

namespace {

// Code level of the move-state and operational-quorum reports.
constexpr uint32_t CODE_LEVEL_1_2 = 0x01020000;

}  // namespace

void Resource::setState(wqt_opstate_t state) {
  EngineQueue *queue = engineQueue();
  const bool engineOn = queue != nullptr && queue->enabled();
  ResWork *report = nullptr;
  {
    std::lock_guard<std::mutex> guard(its_Lock);
    hookResourceStateActions.call(this, state);
    ResState = state;
    const bool reportable = ResType != WQT_TYPE_FIXED || (ResNode != nullptr && ResNode->isTouched());
    if (engineOn && isTouched() && reportable && its_pStateWork == nullptr && its_Report && ResState != ReportedState) {
      report = new ResWork(this, REPORT_STATE);
      its_pStateWork = report;
    }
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
  return host().codeEnabled(CODE_LEVEL_1_2) ? ResBasedOpQuorumState : RBOQ_NOT_SUPPORTED;
}
