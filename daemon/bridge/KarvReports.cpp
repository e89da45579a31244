// Observations to the engine: action outcomes as progress variables, the operational state
// of resources and nodes, operational quorum, health and move state.
#include <cstdio>
#include <cstring>
#include <memory>

#include "daemon/bridge/ObservationTables.h"
#include "daemon/bridge/TOLVA_KARV.h"
#include "daemon/model/Resource.h"
#include "engine/facade/Zel_KARVE.h"

// Gives null both for a name that is TOO_LONG and for one the engine does not find; no return code
// is set, so each caller decides what a missing resource means.
ZelResource *TOLVA_KARV::findEngine(ResBase *res) {
  NameText name;
  getName(res, name);
  return std::strcmp(name.data(), TOO_LONG) != 0 ? my_karve->findResource(name.data()) : nullptr;
}

// As findEngine, but a missing resource sets RC_NOGO and logs the caller's line, so callers only
// have to return on null.
ZelResource *TOLVA_KARV::engineResource(ResBase *res, const char *missing) {
  ZelResource *engine = findEngine(res);
  if (engine == nullptr) {
    setRc(RC_NOGO);
    log(missing, res);
  }
  return engine;
}

bool TOLVA_KARV::synced(const char *badLine) {
  Sync_Config();
  if (my_rc == RC_OK) return true;
  // Logged before setRc is called with RC_OH_NO, so that the line shows the code Sync_Config
  // itself left.
  log(badLine, static_cast<long>(my_rc));
  setRc(RC_OH_NO);
  return false;
}

// Sets two variables on the engine resource, the progress and its reason, both with the same text.
// The action value also chooses the event: 1, 4 and 8 write one, while others such as 0 and 2 only
// set the variables.
KARV_RC TOLVA_KARV::reportProgress(ResBase *res, uint32_t reason, const char *reason_text, uint32_t action) {
  my_rc = RC_OK;
  if (!checked("ReportProgress")) return my_rc;
  if (res == nullptr) {
    setRc(RC_SNO);
    log("ReportProgress: ReportProgress called with action with null resource!");
    return my_rc;
  }
  // The answer is not tested: after a failed synchronization the progress is still set if the
  // resource is found, and the failure reaches the caller through my_rc.
  synced("ReportProgress: Bad RC from Sync_Config");
  ZelResource *engine = engineResource(res, "ReportProgress: Unable to find KARV resource for TOLVA resource");
  if (engine == nullptr) return my_rc;
  my_karve->setVariable(*engine, "order/automation/progress", action, reason_text);
  my_karve->setVariable(*engine, "order/automation/progress/reason", reason, reason_text);
  const char *line = action == 1 ? "Order Rejected against:" : action == 4 ? "Order Timed Out against:"
                     : action == 8 ? "Order Failed against:" : nullptr;
  if (line != nullptr) {
    eventlog(line, res);
    eventlog("Reason", reason_text);
  }
  return my_rc;
}

// Last step of rejectAction and returnAction, which have checked that the action and its target
// are not null. It takes ownership, and the action is deleted on return.
KARV_RC TOLVA_KARV::finishOutcome(Action *act, uint32_t reason, const char *text, uint32_t progress) {
  std::unique_ptr<Action> owned(act);
  reportProgress(act->getTarget(), reason, text, progress);
  // A reject_state of 127 means no state is reported. Otherwise reportState starts by setting
  // my_rc to RC_OK, so the code returned is then that of the state report and not of the progress
  // report.
  if (act->reject_state != 127) reportState(act->getTarget(), act->reject_state);
  return my_rc;
}

KARV_RC TOLVA_KARV::rejectAction(Action_RC rc, Action *act) {
  // Owned from the first line, so that each early return deletes the action; a null pointer does
  // no harm here.
  std::unique_ptr<Action> owned(act);
  my_rc = RC_OK;
  if (!checked("RejectAction")) return my_rc;
  if (act == nullptr) {
    setRc(RC_SNO);
    log("RejectAction: Called with null action!");
    return my_rc;
  }
  const ActionOutcome outcome = rejectionOutcome(rc);
  // A null text means that the code calls for no report, and the action ends here with RC_OK. An
  // empty text, tested further down, means a code without a wording of its own.
  if (outcome.text == nullptr) {
    log("RejectAction: Nothing reported for code", static_cast<long>(rc));
    return my_rc;
  }
  ResBase *target = act->getTarget();
  if (target == nullptr) {
    setRc(RC_SNO);
    log("RejectAction: called with action with null target!");
    return my_rc;
  }
  char unknown[64];
  const char *text = outcome.text;
  if (*text == '\0') {
    // Code 0x1f, for example, gives "Unknown reason: 1f". The buffer is a local of this method,
    // which outlives the calls that read it.
    std::snprintf(unknown, sizeof unknown, "Unknown reason: %x", static_cast<unsigned>(rc));
    text = unknown;
    log("RejectAction: Unknown reason", static_cast<long>(rc));
  }
  // These three codes concern the node, so its current state is reported again before the outcome.
  // The cast to Resource relies on the test for FIXED_RESOURCE, and a resource without a node is
  // passed over.
  if ((rc == NODE_DOWN_RC || rc == NODE_UNTOUCHED_RC || rc == NODE_GONE_RC) && whatIs(target) == FIXED_RESOURCE)
    if (Node *node = static_cast<Resource *>(target)->getNode()) reportState(node, node->getState());
  log("RejectAction: Rejected:", text);
  // Ownership moves to finishOutcome; the action must not be touched after release.
  return finishOutcome(owned.release(), outcome.reason, text, outcome.progress);
}

// Takes ownership as rejectAction does, but derives the outcome from rc itself instead of a table.
// Success is progress 2 with reason 0; a failure has reason 4.
KARV_RC TOLVA_KARV::returnAction(Action_RC rc, Action *act) {
  std::unique_ptr<Action> owned(act);
  my_rc = RC_OK;
  if (!checked("ReturnAction")) return my_rc;
  if (act == nullptr || act->getTarget() == nullptr) {
    setRc(RC_SNO);
    log(act == nullptr ? "ReturnAction: Called with null action!" : "ReturnAction: Called with action with null target!");
    return my_rc;
  }
  log("ReturnAction: Called for resource", act->getTarget());
  char text[80];
  std::snprintf(text, sizeof text, "Return code 0x%x from whatever TOLVA called!", static_cast<unsigned>(rc));
  log("ReturnAction", text);
  // A failed ACT_SEND_RESET is given progress 0, for which reportProgress writes no event; other
  // failures get 1 and are logged as rejected orders.
  const uint32_t progress = rc == 0 ? 2 : act->requestedAction == ACT_SEND_RESET ? 0 : 1;
  return finishOutcome(owned.release(), rc == 0 ? 0 : 4, text, progress);
}

// Works on a resource without an Action, so there is nothing to delete and no reject_state to
// report. The action type is not used.
KARV_RC TOLVA_KARV::reportAction(Action_RC rc, ResBase *res, ActType) {
  my_rc = RC_OK;
  if (!checked("ReportAction")) return my_rc;
  if (res == nullptr) {
    setRc(RC_NOGO);
    log("ReportAction: Called with action with null target!");
    return my_rc;
  }
  log("ReportAction: Resource", res);
  const ActionOutcome outcome = timeOutOutcome(rc);
  char unknown[64];
  const char *text = outcome.text;
  // The text is read without a null test, so timeOutOutcome has to give at least an empty one,
  // unlike rejectionOutcome.
  if (*text == '\0') {
    std::snprintf(unknown, sizeof unknown, "Unknown reason code 0x%x reported!", static_cast<unsigned>(rc));
    text = unknown;
  }
  log("ReportAction", text);
  return reportProgress(res, outcome.reason, text, outcome.progress);
}

KARV_RC TOLVA_KARV::reportState(ResBase *res, wqt_opstate_t state) {
  my_rc = RC_OK;
  // The work is in the step method, which neither resets my_rc nor synchronizes; both must be done
  // before it is called.
  if (checked("ReportState") && synced("ReportState: Bad RC from Sync_Config")) reportStateStep(res, state);
  return my_rc;
}

void TOLVA_KARV::reportStateStep(ResBase *res, wqt_opstate_t state) {
  ZelResource *engine = engineResource(res, "ReportState: Unable to find KARV resource for TOLVA resource");
  if (engine == nullptr) return;
  // Cleared before the state is looked up, so it is 0 even after a state that turns out to be
  // unexpected.
  my_karve->setFixedVariable(*engine, "flag/failed", 0, "Unknown status");
  log("ReportState: Resource", res);
  ReportedStateRow row{};
  // Only the low seven bits choose the row, so 130 is looked up as 2. The manual mode flag is
  // tested on the full value at the end.
  if (!reportedStateRow(static_cast<unsigned>(state) & 127, row)) {
    setRc(RC_SNO);
    log("ReportState: Unexpected state value", static_cast<long>(state));
    return;
  }
  // A row without a reported text leaves "status/reported" at its earlier value and marks the
  // status unknown instead.
  if (row.reportedText != nullptr) {
    my_karve->setFixedVariable(*engine, "status/reported", row.reported, row.reportedText);
    my_karve->setFixedVariable(*engine, "reported/unknown", 0, "Known status");
  } else {
    my_karve->setFixedVariable(*engine, "reported/unknown", 1, "Unknown status");
    my_karve->setFixedVariable(*engine, "status/automation", 4, "Unknown status");
  }
  my_karve->setFixedVariable(*engine, "status/operational", row.operational, row.operationalText);
  log("ReportState: State is ", row.name);
  if (narrated()) {
    char line[64];
    std::snprintf(line, sizeof line, "Resources state is %s", row.name);
    eventlog(line, res);
  }
  const bool manual = (static_cast<unsigned>(state) & WQT_OPSTATE_MANUAL_MODE) != 0;
  my_karve->setFixedVariable(*engine, "flag/automation", manual ? 1 : 0, manual ? "In manual mode" : "Not in manual mode");
}

// Unlike the overload for resources this one does not call Sync_Config, so a node the engine
// cannot find yet ends in RC_NOGO.
KARV_RC TOLVA_KARV::reportState(Node *node, node_state_t state) {
  my_rc = RC_OK;
  if (checked("ReportState")) reportNodeStateStep(node, state);
  return my_rc;
}

void TOLVA_KARV::reportNodeStateStep(Node *node, node_state_t state) {
  ZelResource *engine = engineResource(node, "ReportState: Unable to find KARV node for TOLVA resource");
  if (engine == nullptr) return;
  my_karve->setFixedVariable(*engine, "flag/failed", 0, "Unknown status");
  log("Node", node);
  const char *word = nullptr;
  switch (state) {
    case NODE_UNKNOWN:
      // "status/reported" is not written for an unknown node and keeps its last value.
      my_karve->setFixedVariable(*engine, "reported/unknown", 1, "Unknown status");
      my_karve->setFixedVariable(*engine, "status/automation", 4, "Unknown status");
      word = "Unknown";
      break;
    case NODE_DOWN:
      my_karve->setFixedVariable(*engine, "status/reported", 4, "Offline");
      my_karve->setFixedVariable(*engine, "reported/unknown", 0, "Known status");
      word = "Offline";
      break;
    case NODE_UP:
      my_karve->setFixedVariable(*engine, "status/reported", 512, "Online");
      my_karve->setFixedVariable(*engine, "reported/unknown", 0, "Known status");
      word = "Online";
      break;
    case NODE_GONE:
      my_karve->setFixedVariable(*engine, "status/reported", 2, "Gone!");
      my_karve->setFixedVariable(*engine, "reported/unknown", 0, "Known status");
      word = "NodeGone";
      break;
    default:
      setRc(RC_SNO);
      log("ReportState: Unexpected WQT state in reportState(Node)");
      // Returning here keeps word from being used while it is still null.
      return;
  }
  log("Reporting status: ", word);
  char line[64];
  std::snprintf(line, sizeof line, "Nodes state is %s", word);
  // Written on every report, whereas the event for a resource depends on narrated().
  eventlog(line, node);
}

KARV_RC TOLVA_KARV::setResOpQuorum(ResBase *res, RBOQStatus status) {
  my_rc = RC_OK;
  if (checked("SetReqOpQuorum") && synced("SetResOpQuorum: Bad RC from Sync_Config")) setResOpQuorumStep(res, status);
  return my_rc;
}

void TOLVA_KARV::setResOpQuorumStep(ResBase *res, RBOQStatus status) {
  ZelResource *engine = engineResource(res, "SetResOpQuorum: Unable to find KARV resource for TOLVA resource");
  if (engine == nullptr) return;
  struct Row {
    long value;
    const char *text;
    const char *event;
  } row;
  // The row has no initial value: each case has to fill it, and the default must return before it
  // is read.
  switch (status) {
    case HAS_RBOQ_QUORUM: row = {16, "Resource has Quorum", "Resource has Quorum"}; break;
    case PENDING_RBOQ_QUORUM: row = {8, "Resource Quorum is Pending", "Resource Quorum is Pending"}; break;
    case NO_RBOQ_QUORUM: row = {4, "Resource is not in Quorum", "Resource is not in Quorum"}; break;
    case RBOQ_NOT_SUPPORTED:
      row = {2, "Resource Based Quorum Not Supported", "Resource Based Quorum is Not Supported"};
      break;
    case RBOQ_UNKNOWN: row = {1, "Resource Based Quorum is Unknown", "Resource Based Quorum is Unknown"}; break;
    default:
      setRc(RC_SNO);
      log("SetResOpQuorum: Unexpected quorum value", static_cast<long>(status));
      return;
  }
  my_karve->setFixedVariable(*engine, "resource/quorum", row.value, row.text);
  eventlog(row.event, res);
}

KARV_RC TOLVA_KARV::setResHealthState(ResBase *res, wqt_healthstate_t health) {
  my_rc = RC_OK;
  if (checked("SetResHealthState") && synced("SetResHealthState: Bad RC from Sync_Config"))
    setResHealthStateStep(res, health);
  return my_rc;
}

void TOLVA_KARV::setResHealthStateStep(ResBase *res, wqt_healthstate_t health) {
  ZelResource *engine = engineResource(res, "SetResHealthState: Unable to find KARV resource for TOLVA resource");
  if (engine == nullptr) return;
  // There is no branch for an unexpected value, so healthRow has to supply a row for whatever it
  // is given. No event is written.
  const std::pair<long, const char *> row = healthRow(health);
  my_karve->setFixedVariable(*engine, "resource/health", row.first, row.second);
}

KARV_RC TOLVA_KARV::reportMoveState(ResBase *res, zv_movestate_t state) {
  my_rc = RC_OK;
  if (checked("SetResMoveState") && synced("setResMoveState: Bad RC from Sync_Config")) reportMoveStateStep(res, state);
  return my_rc;
}

void TOLVA_KARV::reportMoveStateStep(ResBase *res, zv_movestate_t state) {
  ZelResource *engine = engineResource(res, "setResMoveState: Unable to find KARV resource for TOLVA resource");
  if (engine == nullptr) return;
  std::pair<long, const char *> row;
  // A state without a row sets RC_SNO and leaves "status/move" as it was.
  if (!moveStateRow(state, row)) {
    setRc(RC_SNO);
    log("setResMoveState: Unexpected move state", static_cast<long>(state));
    return;
  }
  my_karve->setFixedVariable(*engine, "status/move", row.first, row.second);
  eventlog(row.second, res);
}
