// Observations: action outcomes as progress variables, operational states of resources and
// nodes, operational quorum, health and move states.
#include <cstdio>

#include "daemon/bridge/ObservationTables.h"
#include "policy/replay/BridgeReplay.h"

namespace bridge_replay {
// Writes the same text to two variables, with the progress as one value and the reason as the
// other. The public action methods call it after looking up the object; an object without an
// engine resource gets neither variable.
void BridgeReplay::reportProgress(ReplayObject &res, std::uint32_t reason, const std::string &text,
                                  std::uint32_t progress) {
  syncConfig();
  // A failed sync is turned into RC_OH_NO, but there is no return here: the progress is still
  // written if the object has an engine resource.
  if (iv_rc != RC_OK) setRc(RC_OH_NO);
  ZelResource *engine = engineOf(res);
  if (engine == nullptr) return;
  engine->setVar("order/automation/progress", progress, text.c_str());
  engine->setVar("order/automation/progress/reason", reason, text.c_str());
}

KarvRc BridgeReplay::rejectAction(ActionRc reason, const std::string &resource, ActType, wqt_opstate_t rejectState) {
  startCommand(__func__, false);
  const ActionOutcome outcome = rejectionOutcome(reason);
  // Null and empty text differ: null ends the call with nothing reported, while empty text goes on
  // and is replaced by the "Unknown reason" message built below.
  if (outcome.text == nullptr) return iv_rc;
  ReplayObject &target = object(resource);
  // When the reason lies with the node, a fixed resource's node has its stored nodeState reported
  // again before the resource's own progress.
  if ((reason == NODE_DOWN_RC || reason == NODE_UNTOUCHED_RC || reason == NODE_GONE_RC) &&
      target.kind == ReplayObject::Kind::Fixed)
    if (ReplayObject *node = nodeObject(target.node)) reportNodeState(node->name, node->nodeState);
  // Drops any code left by startCommand or the nested node report, so the result covers just the
  // progress and state reports that follow.
  iv_rc = RC_OK;
  char unknown[64];
  std::snprintf(unknown, sizeof unknown, "Unknown reason: %x", static_cast<unsigned>(reason));
  reportProgress(target, outcome.reason, *outcome.text == '\0' ? unknown : outcome.text, outcome.progress);
  // 127 stands for no state to report; any other value goes through reportState, which starts its
  // own command and supplies the return code.
  if (rejectState != 127) return reportState(resource, rejectState);
  return iv_rc;
}

KarvRc BridgeReplay::returnAction(ActionRc reason, const std::string &resource, ActType act) {
  startCommand(__func__, false);
  ReplayObject &target = object(resource);
  // The daemon's result of the action's request: 0 (ACCEPTED_RC) when the command went through.
  const auto code = static_cast<unsigned>(reason);
  char text[80];
  std::snprintf(text, sizeof text, "Return code 0x%x from whatever TOLVA called!", code);
  // Code 0 gives progress 2 with reason 0. Any other code gives reason 4, with progress 0 for
  // ACT_SEND_RESET and 1 for other actions.
  const std::uint32_t progress = code == 0 ? 2 : act == ACT_SEND_RESET ? 0 : 1;
  reportProgress(target, code == 0 ? 0 : 4, text, progress);
  return iv_rc;
}

// Relies on timeOutOutcome giving a non-null text, since the first character is read directly; an
// empty text selects the message carrying the hexadecimal code.
KarvRc BridgeReplay::reportAction(ActionRc reason, const std::string &resource) {
  startCommand(__func__, false);
  const ActionOutcome outcome = timeOutOutcome(reason);
  char unknown[64];
  std::snprintf(unknown, sizeof unknown, "Unknown reason code 0x%x reported!", static_cast<unsigned>(reason));
  reportProgress(object(resource), outcome.reason, *outcome.text == '\0' ? unknown : outcome.text, outcome.progress);
  return iv_rc;
}

void BridgeReplay::reportResourceState(ReplayObject &res, wqt_opstate_t state) {
  ZelResource *engine = engineOf(res);
  if (engine == nullptr) return;
  engine->setVar("flag/failed", 0, "Unknown status");
  // The low seven bits choose the table row, so 0x81 and 0x01 share one. The manual mode flag is
  // tested further down on the full value.
  const unsigned low = static_cast<unsigned>(state) & 127;
  ReportedStateRow row{};
  // For a state without a row just flag/failed has been written by now; the other variables keep
  // their earlier values.
  if (!reportedStateRow(low, row)) {
    setRc(RC_SNO);
    return;
  }
  // A row without reported text leaves status/reported as it was and marks the state unknown
  // instead; the operational status is written either way.
  if (row.reportedText != nullptr) {
    engine->setVar("status/reported", row.reported, row.reportedText);
    engine->setVar("reported/unknown", 0, "Known status");
  } else {
    engine->setVar("reported/unknown", 1, "Unknown status");
    engine->setVar("status/automation", 4, "Unknown status");
  }
  engine->setVar("status/operational", row.operational, row.operationalText);
  const bool manual = (static_cast<unsigned>(state) & WQT_OPSTATE_MANUAL_MODE) != 0;
  engine->setVar("flag/automation", manual ? 1 : 0, manual ? "In manual mode" : "Not in manual mode");
}

KarvRc BridgeReplay::reportState(const std::string &resource, wqt_opstate_t state) {
  // Here a false result from startCommand stops the call before the object's state changes; the
  // other methods ignore that result.
  if (!startCommand(__func__, true)) return iv_rc;
  ReplayObject &res = object(resource);
  res.state = state;
  reportResourceState(res, state);
  return iv_rc;
}

void BridgeReplay::reportNodeStateStep(ReplayObject &node, NodeState state) {
  ZelResource *engine = engineOf(node);
  if (engine == nullptr) return;
  engine->setVar("flag/failed", 0, "Unknown status");
  switch (state) {
    // An unknown node keeps its last status/reported value; the known states overwrite it and
    // clear reported/unknown.
    case NODE_UNKNOWN:
      engine->setVar("reported/unknown", 1, "Unknown status");
      engine->setVar("status/automation", 4, "Unknown status");
      break;
    case NODE_DOWN:
      engine->setVar("status/reported", 4, "Offline");
      engine->setVar("reported/unknown", 0, "Known status");
      break;
    case NODE_UP:
      engine->setVar("status/reported", 512, "Online");
      engine->setVar("reported/unknown", 0, "Known status");
      break;
    case NODE_GONE:
      engine->setVar("status/reported", 2, "Gone!");
      engine->setVar("reported/unknown", 0, "Known status");
      break;
    default: setRc(RC_SNO); break;
  }
}

KarvRc BridgeReplay::reportNodeState(const std::string &node, NodeState state) {
  startCommand(__func__, false);
  ReplayObject &res = object(node);
  // Stored even when the step below refuses the state, and read back by rejectAction when it
  // repeats the node's report.
  res.nodeState = state;
  reportNodeStateStep(res, state);
  return iv_rc;
}

void BridgeReplay::setResOpQuorumStep(ReplayObject &res, RBOQStatus status) {
  // The status is the index into these rows, so their order must follow the enum. Each value is a
  // single bit: index 2 gives 4, index 4 gives 16.
  static const std::pair<long, const char *> rows[] = {{1, "Resource Based Quorum is Unknown"},
                                                       {2, "Resource Based Quorum Not Supported"},
                                                       {4, "Resource is not in Quorum"},
                                                       {8, "Resource Quorum is Pending"},
                                                       {16, "Resource has Quorum"}};
  syncConfig();
  ZelResource *engine = engineOf(res);
  if (engine == nullptr) return;
  // Must come before the lookup, as a status outside the enum's range would index past the rows.
  if (status < RBOQ_UNKNOWN || status > HAS_RBOQ_QUORUM) {
    setRc(RC_SNO);
    return;
  }
  engine->setVar("resource/quorum", rows[status].first, rows[status].second);
}

void BridgeReplay::setResHealthStateStep(ReplayObject &res, wqt_healthstate_t health) {
  syncConfig();
  ZelResource *engine = engineOf(res);
  if (engine == nullptr) return;
  const std::pair<long, const char *> row = healthRow(health);
  engine->setVar("resource/health", row.first, row.second);
}

void BridgeReplay::reportMoveStateStep(ReplayObject &res, zv_movestate_t state) {
  syncConfig();
  ZelResource *engine = engineOf(res);
  if (engine == nullptr) return;
  std::pair<long, const char *> row;
  // The row is used only after a true result; otherwise RC_SNO is set and status/move stays
  // unchanged.
  if (!moveStateRow(state, row)) {
    setRc(RC_SNO);
    return;
  }
  engine->setVar("status/move", row.first, row.second);
}

KarvRc BridgeReplay::setResOpQuorum(const std::string &resource, RBOQStatus status) {
  startCommand(__func__, false);
  ReplayObject &res = object(resource);
  res.opQuorumState = status;
  setResOpQuorumStep(res, status);
  return iv_rc;
}

KarvRc BridgeReplay::setResHealthState(const std::string &resource, wqt_healthstate_t health) {
  startCommand(__func__, false);
  // Unlike the quorum and move states, the health is passed straight to the step and not kept in
  // the object here.
  setResHealthStateStep(object(resource), health);
  return iv_rc;
}

KarvRc BridgeReplay::reportMoveState(const std::string &resource, zv_movestate_t state) {
  startCommand(__func__, false);
  ReplayObject &res = object(resource);
  res.moveState = state;
  reportMoveStateStep(res, state);
  return iv_rc;
}

}  // namespace bridge_replay
