/*
 * Simulates a resource whose online, offline and move requests take effect later, through
 * operations on the scheduler. A request sets a transitional state, schedules a static callback
 * and returns; the callback claims its pending id with takeDue and sets the final state. The
 * pending ids, times, move data and quorum state are shared between request and scheduler threads
 * and are guarded by the resource's lock, which is given up before reports are sent. Constituent
 * states arrive through RMOpEventCallback and are collected for the node list of a prepared move.
 */
#include "Ninvel/TestRcp.h"

#include <cstdio>

#include "Ninvel/NinvelMessages.h"
#include "Ninvel/RMOpEventCallback.h"
#include "Ninvel/TestClassDef.h"
#include "Ninvel/TestRccp.h"
#include "Ninvel/TestSysLog.h"
#include "agent/AgentResource.h"
#include "platform/base/CErrorException.h"
#include "platform/base/States.h"
#include "platform/rmf/RMAgVerUpd.h"
#include "platform/rmf/RMErrors.h"
#include "platform/rmf/RMRmcpGbl.h"
#include "platform/rmf/RMValues.h"
#include "platform/wqt/RMACSessionV1.h"
#include "platform/wqt/WqtDefs.h"

namespace vek_ninvel {

using dorv_rmf2v::RMScheduler;

namespace {

void info(const char *text) {
  if (dorv_base::CTraceComponent *trace = ninvelTrace()) trace->recordString(TRACE_INFO, 1, 0, text);
}

}  // namespace

// The watch expression compares OpState with its previous value, so an event comes when the state
// of a constituent changes. A new resource begins offline whatever ForceOpState holds, as that
// attribute is acted on only in chgResourceCommitted.
TestRcp::TestRcp(const zv_resource_handle_t *handle, TestRccp *rccp, const zv_resource_handle_t *aggregate,
                 uint64_t nodeId, uint32_t type, const TestTimes &times, uint32_t variety)
    : RMAgRcp(handle, rccp, nodeId, aggregate, type, 0, variety),
      scheduler_(rccp->getRmcp()->getScheduler()),
      session_(rccp->getSession()),
      times_(times),
      constituentWatch_(kNinvelCatalogue, TEST_CLASS_NAME, "OpState != OpState@P") {
  setOpState(WQT_OPSTATE_OFFLINE);
  report(TD_OP_QUORUM_STATE);
}

TestRcp::~TestRcp() {
  // Comes first because the scheduled callbacks hold a raw pointer to this object.
  stopTimers();
  try {
    unregisterConstituentWatch();
  } catch (const dorv_base::CErrorException &) {
    // The registration ends with the session; the error is traced already.
  }
}

void TestRcp::stopTimers() {
  for (PendingId pending : {&TestRcp::pItsStartCmd, &TestRcp::pItsStopCmd, &TestRcp::pItsPrepareCmd,
                            &TestRcp::pItsCompleteCmd, &TestRcp::pItsCancelCmd})
    cancel(pending);
}

TestRccp *TestRcp::getRccp() const { return static_cast<TestRccp *>(RMAgRcp::getRccp()); }

void TestRcp::schedule(PendingId pending, const char *name, RMScheduler::Operation operation, uint32_t seconds) {
  // Done before the lock is taken: cancel waits for a running operation, and that operation needs
  // the same lock in takeDue.
  cancel(pending);
  auto lock = lockRcp();
  // The id is stored under the lock. With 0 seconds the operation may run at once, and without the
  // lock its takeDue could still see 0 and drop the operation as cancelled.
  this->*pending = scheduler_.addOperation(name, operation, this, dorv_rmf2v::RMGetFutureTime(seconds, 0));
}

void TestRcp::cancel(PendingId pending) { vek_agent::cancelOperation(*this, scheduler_, this->*pending); }

// A nonzero id means the operation is still wanted. Reading and clearing it under one lock lets a
// single caller claim it.
bool TestRcp::takeDue(PendingId pending) {
  auto lock = lockRcp();
  bool due = this->*pending != 0;
  this->*pending = 0;
  return due;
}

void TestRcp::report(int32_t id) {
  // The null response marks a report that answers no request.
  if (testMonitoringFlag(id)) reportDynAttributeValues(&id, 1, nullptr);
}

// Writes only when WriteToSyslog is 1. The lock covers just that test and is released before the
// class is asked for the name; if the lookup fails, the line is written with an empty name.
void TestRcp::sysLog(const char *format, int number) {
  {
    auto lock = lockRcp();
    if (times_.writeToSyslog != 1) return;
  }
  rm_attribute_value_t name{};
  std::string text;
  if (getRccp()->getAttributeValue(getResourceHandle(), TA_NAME, name)) {
    // The text is copied because the next line frees the attribute value.
    if (name.value.text) text = name.value.text;
    cu_free_attribute_values_1(&name, 1);
  }
  testSysLog(format, text, number);
}

void TestRcp::validateSetResourceParms(const rm_attribute_value_t *values, uint32_t count) {
  checkTestAttributes(values, count, false);
}

void TestRcp::chgResourceCommitted(const rm_attribute_value_t *values, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t value = values[i].value.u32;
    // Taken anew for each value, so that the ForceOpState case can release it without affecting
    // the others.
    auto lock = lockRcp();
    switch (values[i].attribute_id) {
      case TA_FORCE_OPSTATE:
        // sysLog takes the lock itself, so it is given up first. A start or stop already pending
        // stays scheduled and still sets its own state when due.
        lock.unlock();
        sysLog("TestResource %s force state %d\n", static_cast<int>(value));
        setOpState(value);
        break;
      // New times apply to the next request: a start scheduled with 30 seconds keeps them even if
      // TimeToStart becomes 5 meanwhile.
      case TA_TIME_TO_START: times_.timeToStart = value; break;
      case TA_TIME_TO_STOP: times_.timeToStop = value; break;
      case TA_WRITE_TO_SYSLOG: times_.writeToSyslog = value; break;
      case TA_MOVE_TIME: times_.moveTime = value; break;
      case TA_MOVE_FAIL: times_.moveFail = value; break;
      default: break;
    }
  }
}

void TestRcp::doOnline(const zv_resource_handle_t *, uint32_t) {
  sysLog("TestResource %s got online request\n");
  // A stop still pending would otherwise end the start it was overtaken by.
  cancel(&TestRcp::pItsStopCmd);
  // Set before scheduling, or a start with 0 seconds could go online first and then be overwritten
  // by the pending state.
  setOpState(WQT_OPSTATE_PENDING_ONLINE);
  uint32_t seconds;
  {
    auto lock = lockRcp();
    seconds = times_.timeToStart;
  }
  // A repeated online request replaces the pending start, so the delay counts from the latest
  // request.
  schedule(&TestRcp::pItsStartCmd, "StartCmd", &TestRcp::startDue, seconds);
  // Completes the request, not the start; the online state follows from startDue.
  opComplete(nullptr);
}

void TestRcp::startDue(void *self) {
  auto *rcp = static_cast<TestRcp *>(self);
  // False when a reset or a newer request cancelled this start, in which case the state must stay
  // as it is.
  if (!rcp->takeDue(&TestRcp::pItsStartCmd)) return;
  rcp->sysLog("TestResource %s is online\n");
  rcp->setOpState(WQT_OPSTATE_ONLINE);
}

void TestRcp::doOffline(const zv_resource_handle_t *, uint32_t) {
  sysLog("TestResource %s got offline request\n");
  // Only an online resource is stopped. In other states, pending online included, the request
  // completes without changing the state, and a pending start goes on.
  if (getOpState() == WQT_OPSTATE_ONLINE) {
    setOpState(WQT_OPSTATE_PENDING_OFFLINE);
    uint32_t seconds;
    {
      auto lock = lockRcp();
      seconds = times_.timeToStop;
    }
    schedule(&TestRcp::pItsStopCmd, "StopCmd", &TestRcp::stopDue, seconds);
  }
  opComplete(nullptr);
}

void TestRcp::stopDue(void *self) {
  auto *rcp = static_cast<TestRcp *>(self);
  if (!rcp->takeDue(&TestRcp::pItsStopCmd)) return;
  rcp->sysLog("TestResource %s is offline\n");
  rcp->setOpState(WQT_OPSTATE_OFFLINE);
}

void TestRcp::doReset(const zv_resource_handle_t *, uint32_t) {
  // Both timers go before the state is set, so a start that had 5 of its 30 seconds left cannot
  // bring the resource online after the reset. Move operations are not touched.
  cancel(&TestRcp::pItsStartCmd);
  cancel(&TestRcp::pItsStopCmd);
  sysLog("TestResource %s reset\n");
  setOpState(WQT_OPSTATE_OFFLINE);
  opComplete(nullptr);
}

uint32_t TestRcp::getMoveState() {
  auto lock = lockRcp();
  return moveState_;
}

std::vector<uint64_t> TestRcp::getMoveNodes() {
  auto lock = lockRcp();
  return moveNodes_;
}

// Setting the current state again does nothing and sends no report. READY takes a snapshot of the
// online nodes: with nodes 3 and 1 online and 2 offline the list becomes 1, 3. Later constituent
// changes do not alter it, and it survives ENDING until NONE clears it.
void TestRcp::setMoveState(uint32_t state) {
  {
    auto lock = lockRcp();
    if (state == moveState_) return;
    moveState_ = state;
    if (state == WQT_MOVESTATE_NONE) {
      moveNodes_.clear();
    } else if (state == WQT_MOVESTATE_READY) {
      moveNodes_.clear();
      for (const auto &[node, opState] : onlinenodes)  // the map keeps ids in ascending order
        if (opState == WQT_OPSTATE_ONLINE) moveNodes_.push_back(node);
    }
  }
  // Outside the locked block, since the report takes the lock again to read state and nodes.
  report(TD_MOVE_STATE);
}

uint32_t TestRcp::getOpQuorumState() {
  auto lock = lockRcp();
  return itsOpQuorumState;
}

void TestRcp::setOpQuorumState(uint32_t value) {
  {
    auto lock = lockRcp();
    itsOpQuorumState = value;
  }
  // Reported even when the value is unchanged, unlike the move state.
  report(TD_OP_QUORUM_STATE);
}

void TestRcp::constituentStateChanged(uint64_t nodeId, uint32_t state) {
  auto lock = lockRcp();
  // Only recorded here; the map is read at the next change to READY. A node that goes offline
  // keeps its entry with the new state.
  onlinenodes[nodeId] = state;
}

// Collects the monitored values among the ids and sends them in one report. Ids out of range,
// repeated or not monitored are skipped, so 3, 3, 7 yields one MoveState if that is monitored.
void TestRcp::reportDynAttributeValues(const int32_t *ids, uint32_t count,
                                       dorv_rmf2v::RMAttributeValueResponse *response) {
  dorv_rmf2v::RMAttrList values;
  bool seen[TD_OP_QUORUM_STATE + 1] = {};
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t id = ids[i];
    if (id < 0 || id > TD_OP_QUORUM_STATE || seen[id] || !testMonitoringFlag(id)) continue;
    seen[id] = true;
    zv_value_t v{};
    // Held for one value at a time, so that a state and its node list belong together, and free
    // again when the values are sent after the loop.
    auto lock = lockRcp();
    // True when the id was one of the dynamic attributes shared by agent resources, which leaves
    // MoveState and OpQuorumState for the switch.
    if (vek_agent::addCommonDynamic(values, id, *this, itsConfigChangedState)) continue;
    switch (id) {
      case TD_MOVE_STATE: {
        zv_array_t *nodes = cu_new_array_1(static_cast<uint32_t>(moveNodes_.size()));
        if (!nodes) throw dorv_rmf2v::RMOperError("TestRcp::reportDynAttributeValues", __LINE__, __FILE__,
                                                  "cu_new_array_1", ENOMEM);
        for (size_t n = 0; n < moveNodes_.size(); ++n) nodes->elements[n].u64 = moveNodes_[n];
        zv_value_t list{};
        list.array = nodes;
        zv_value_t state{};
        state.u32 = moveState_;
        // The order, state then nodes, has to match kMoveStateElements. sd is released at the end
        // of this block, so v.sd must not be used beyond it.
        dorv_rmf2v::RMSdPtr sd(dorv_rmf2v::RMMakeSdImm(2, {{ZV_UINT32, state}, {ZV_UINT64_ARRAY, list}}));
        cu_free_array_1(ZV_UINT64_ARRAY, nodes);
        v.sd = sd.get();
        values.add(id, ZV_SD_PTR, v);
        break;
      }
      case TD_OP_QUORUM_STATE:
        v.u32 = itsOpQuorumState;
        values.add(id, ZV_UINT32, v);
        break;
      default:
        break;
    }
  }
  vek_agent::reportValues(*this, values, response);
}

// A failed registration does not escape as an exception: its error is copied and passed to
// startMonitoringComplete, which is called in either case, with null on success.
void TestRcp::startMonitoring(int32_t id) {
  dorv_rmf2v::RMErrorPtr error;
  if (id == TD_MOVE_STATE && (getResourceType() == 1 || getResourceType() == 2)) {
    try {
      registerConstituentWatch();
    } catch (const dorv_base::CErrorException &e) {
      error = dorv_rmf2v::RMCopyError(e.getError());
    }
  }
  startMonitoringComplete(id, error.get());
}

void TestRcp::stopMonitoring(int32_t id) {
  if (id == TD_MOVE_STATE && (getResourceType() == 1 || getResourceType() == 2)) {
    try {
      unregisterConstituentWatch();
    } catch (const dorv_base::CErrorException &) {
      // Traced when raised; the watch is gone either way.
    }
  }
  // Reached even when the deregistration failed, so the stop request is completed in either case.
  stopMonitoringComplete(id);
}

void TestRcp::registerConstituentWatch() {
  info(">> register callback for const. opstate");
  // The callback keeps a raw pointer to this resource, so the watch has to be stopped before the
  // resource goes, as the destructor does.
  constituentWatch_.start(session_, *getResourceHandle(), std::make_unique<RMOpEventCallback>(this),
                          "TestRcp::startMonitoring");
}

void TestRcp::unregisterConstituentWatch() {
  info(">> deregister callback for const. opstate");
  constituentWatch_.stop("TestRcp::stopMonitoring");
}

// Runs the move protocol: NONE goes to PREPARE and then READY or FAILED, and both of these go
// through ENDING back to NONE. Returns null when the step was started, otherwise an error that the
// caller releases. A local resource is refused before its state is looked at.
cu_error_t *TestRcp::moveAction(int32_t actionId) {
  const char *function = "TestRcp::invokeAction";
  if (isLocal())
    return vek_agent::pkg_error(kNinvelCatalogue, ERR_MOVE_NOT_AGGREGATE, MSG_NOT_AGGREGATE, function, nullptr);
  uint32_t state = getMoveState();
  uint32_t seconds;
  {
    auto lock = lockRcp();
    seconds = times_.moveTime;
  }
  switch (actionId) {
    case TACT_MOVE_PREPARE:
      if (state != WQT_MOVESTATE_NONE)
        return vek_agent::pkg_error(kNinvelCatalogue, ERR_MOVE_PREPARE, MSG_PREPARE_NOT_NONE, function, nullptr);
      // Set before scheduling, as in doOnline, so that a MoveTime of 0 cannot finish the step
      // before it is marked as begun.
      setMoveState(WQT_MOVESTATE_PREPARE);
      schedule(&TestRcp::pItsPrepareCmd, "PrepareCmd", &TestRcp::prepareDue, seconds);
      return nullptr;
    case TACT_MOVE_COMPLETE:
      if (state != WQT_MOVESTATE_READY)
        return vek_agent::pkg_error(kNinvelCatalogue, ERR_MOVE_END, MSG_COMPLETE_NOT_READY, function, nullptr);
      setMoveState(WQT_MOVESTATE_ENDING);
      schedule(&TestRcp::pItsCompleteCmd, "CompleteCmd", &TestRcp::completeDue, seconds);
      return nullptr;
    default:  // TACT_MOVE_CANCEL
      // Cancel is the one action accepted in FAILED, and so the way back to NONE after a failed
      // prepare.
      if (state != WQT_MOVESTATE_READY && state != WQT_MOVESTATE_FAILED)
        return vek_agent::pkg_error(kNinvelCatalogue, ERR_MOVE_END, MSG_CANCEL_NOT_READY, function, nullptr);
      setMoveState(WQT_MOVESTATE_ENDING);
      schedule(&TestRcp::pItsCancelCmd, "CancelCmd", &TestRcp::cancelDue, seconds);
      return nullptr;
  }
}

void TestRcp::prepareDue(void *self) {
  auto *rcp = static_cast<TestRcp *>(self);
  if (!rcp->takeDue(&TestRcp::pItsPrepareCmd)) return;
  uint32_t fail;
  {
    auto lock = rcp->lockRcp();
    // Read when the step is due, so a change of MoveFail during the prepare still decides its
    // outcome, while MoveTime was fixed when the step was scheduled.
    fail = rcp->times_.moveFail;
  }
  rcp->setMoveState(fail == 1 ? WQT_MOVESTATE_FAILED : WQT_MOVESTATE_READY);
}

void TestRcp::completeDue(void *self) {
  auto *rcp = static_cast<TestRcp *>(self);
  // Returning to NONE also clears the node list, which makes the resource ready for the next
  // prepare.
  if (rcp->takeDue(&TestRcp::pItsCompleteCmd)) rcp->setMoveState(WQT_MOVESTATE_NONE);
}

void TestRcp::cancelDue(void *self) {
  auto *rcp = static_cast<TestRcp *>(self);
  if (rcp->takeDue(&TestRcp::pItsCancelCmd)) rcp->setMoveState(WQT_MOVESTATE_NONE);
}

// Answers an action request, either by redirecting it to another node or by carrying it out here.
// In the second case error stays null on success, and one response is sent before the request is
// completed.
void TestRcp::invokeAction(dorv_rmf2v::RMActionResponse *response, int32_t actionId,
                           const zv_structured_data_t *input) {
  const uint64_t target = vek_agent::actionTargetNode(*this);
  // 0 means the action runs on this node; a redirected request is left without responseComplete.
  if (target != 0) {
    response->redirectResponse(target);
    return;
  }
  cu_error_t *error = nullptr;
  switch (actionId) {
    case TACT_MOVE_PREPARE:
    case TACT_MOVE_COMPLETE:
    case TACT_MOVE_CANCEL:
      error = moveAction(actionId);
      break;
    case TACT_SET_OP_QUORUM_STATE:
      // Null input, a wrong element count and a wrong type are ruled out before the element is
      // read.
      if (input && input->element_count == 1 && input->elements[0].data_type == ZV_UINT32) {
        setOpQuorumState(input->elements[0].value.u32);
      } else {
        error = vek_agent::pkg_error(kNinvelCatalogue, ERR_ACTION_INPUT, MSG_WRONG_ACTION_INPUT,
                                   "TestRcp::invokeAction", nullptr);
      }
      break;
    default:
      dorv_rmf2v::RMPkgCommonError(dorv_rmf2v::RM_ERR_UNKNOWN_ACTION, nullptr, &error);
      break;
  }
  if (error) {
    response->actionErrorResponse(error);
    // Released only after the response has been given the error.
    cu_rel_error_1(error);
  } else {
    response->actionResponse(nullptr);
  }
  response->responseComplete();
}

}  // namespace vek_ninvel
