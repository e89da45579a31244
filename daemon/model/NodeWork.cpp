// A node's engine work on the engine queue thread: its definition, state, attributes,
// exclusion and suspension told to the engine; the end of a suspension on the worker; and
// the node's events told to its resources.
#include <memory>

#include "daemon/model/EngineQueue.h"
#include "daemon/model/EngineStart.h"
#include "daemon/model/ModelHost.h"
#include "daemon/model/Node.h"
#include "daemon/model/ResTime.h"
#include "daemon/model/ResWork.h"
#include "daemon/model/Resource.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/OmbrelTrace.h"
#include "daemon/support/Worker.h"

void Node::doKARVWork(ResWork *work, bool internal) {
  if (!internal) {
    std::lock_guard<std::mutex> guard(its_Lock);
    if (its_WorkCt > 0) --its_WorkCt;
  }
  switch (work->getReason()) {
    case START_KARV:
      karvCall(DEFINE_NODE);
      its_Touched = true;
      if (its_Excluded.load()) reportExclusion(true, true);
      break;
    case REPORT_STATE: {
      node_state_t state;
      bool report;
      {
        std::lock_guard<std::mutex> guard(its_Lock);
        state = NodeState.load();
        report = isTouched() && state != ReportedState;
        if (report) ReportedState = state;
      }
      if (report) karvCall(REPORT_STATE, karvInt(state));
      notifyResources(state == NODE_UP ? NODE_JOINED : NODE_FAILURE);
      break;
    }
    case DEFINE_NODE:
      if (sKARVInitialized.load() && !isTouched()) {
        karvCall(DEFINE_NODE);
        its_Touched = true;
      }
      break;
    case DELETE_NODE:
      if (isTouched()) karvCall(DELETE_NODE);
      notifyResources(NODE_UNDEFINED);
      setNodeDeletion(true);
      deleteMe(false);
      break;
    case MODIFY_ATTRIBUTES: reportModified(); break;
    case EXCLUDE_NODE:
    case INCLUDE_NODE: reportExclusion(work->parm.b, work->parm3.b); break;
    case SUSPEND_NODE: suspend(work->parm.b); break;
    default: break;
  }
}

void Node::reportExclusion(bool excluded, bool force) {
  {
    std::lock_guard<std::mutex> guard(its_Lock);
    its_Excluded = excluded;
    if (!isTouched() || (!force && excluded == its_ReportedExcluded)) return;
  }
  karvCall(excluded ? EXCLUDE_NODE : INCLUDE_NODE);
  std::lock_guard<std::mutex> guard(its_Lock);
  its_ReportedExcluded = excluded;
}

void Node::suspend(bool suspended) {
  {
    std::lock_guard<std::mutex> guard(its_Lock);
    if (!isTouched() && !its_Suspended) return;
  }
  karvCall(SUSPEND_NODE, karvInt(suspended));
  std::lock_guard<std::mutex> guard(its_Lock);
  if (!suspended) {
    its_Suspended = false;
    return;
  }
  its_Suspended = true;
  Worker *worker = gpTimerWorkerThread;
  if (worker == nullptr) return;
  // A second suspension restarts the period: the running timer is stopped and freed first
  // (one that fired already is its handler's to free).
  if (its_pNST != nullptr && worker->testTimer(its_pNST, true)) {
    worker->cancelTimer(its_pNST, true);
    delete its_pNST;
  }
  its_pNST = new ResTime(static_cast<int>(host().actionTimeouts().resourceRestartTimeOut), this);
  its_pNST->reason = NODE_SUSPEND_TO;
  worker->startTimer(its_pNST, true);
}

void Node::doTime(ResTime *timer) {
  {
    std::lock_guard<std::mutex> guard(its_Lock);
    if (its_pNST == timer) its_pNST = nullptr;
  }
  if (timer->getReason() == NODE_SUSPEND_TO) {
    traceInfo(1, "Node::doTime the suspension of node %u ends", nodeNum);
    queueEngineWork(SUSPEND_NODE, false);
  }
  delete timer;
  // The worker's reference, given back last: it may be the node's last.
  decRef(false);
}

void Node::notifyResources(notify_event_t event) {
  std::unique_ptr<ResList> resources(getPtr(RESOURCES, false, false));
  if (resources == nullptr) return;
  for (ResBase *resource : *resources) static_cast<Resource *>(resource)->notifyResource(event);
}
