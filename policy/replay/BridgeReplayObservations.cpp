// Observations: action outcomes as progress variables, operational states of resources and
// nodes, operational quorum, health and move states.
#include <cstdio>

#include "policy/replay/BridgeReplay.h"

namespace bridge_replay {
namespace {

struct Outcome {
  std::uint32_t reason;
  const char *text;
  std::uint32_t progress;
};

// rejectAction's table; a null text reports nothing.
Outcome rejection(ActionRc rc) {
  switch (rc) {
    case ACCEPTED_RC: return {0x400, "Action Accepted!", 2};
    case NOT_IN_QUORUM_RC: return {8, "Lost Quorum", 1};
    case LOST_SESSION_RC: return {0x10, "Lost Session", 1};
    case NODE_DOWN_RC:
    case NODE_UNTOUCHED_RC:
    case NODE_GONE_RC: return {0x20, "Lost Node", 1};
    case NODE_EXCLUDED_RC: return {0x20, "Node Excluded", 1};
    case ACTION_IN_PROCESS_RC: return {0x200, "Action Already In Progress!", 1};
    case NO_ACTION_IN_PROCESS_RC: return {0x100, "Action Not Allowed", 1};
    case INVALID_PER_STATE_RC: return {0x4000, "Action invalid in current state", 1};
    case RETRIES_EXCEEDED_RC: return {0x80, "Retries Exceeded", 8};
    case UNREACHABLE_RC: return {0x40, "Resource WQT unreachable", 1};
    case RM_RETURNED_ERROR_RC: return {0x1000, "RM Returned Error", 1};
    case ACTION_NOT_SUPPORTED_RC: return {0x2000, "Action not supported; not controllable", 1};
    case CONSTITUENT_ACTIVE_RC: return {0x8000, "Consituent Active!", 1};
    case OFFLINE_RETRIES_EXCEEDED_RC: return {0x10000, "Offline Retries Exceeded!", 8};
    case RESET_RETRIES_EXCEEDED_RC: return {0x20000, "Reset Retries Exceeded!", 8};
    case ONLINE_ALREADY_SENT: return {0x40000, "Online order already sent!", 1};
    case OFFLINE_ALREADY_SENT: return {0x80000, "Offline order already sent!", 1};
    case RESET_ALREADY_SENT: return {0x100000, "Reset order already sent!", 1};
    case INVALID_REQUEST_RC:
    case INVALID_RESOURCE_RC:
    case RG_UNTOUCHED_RC:
    case RG_GONE_RC:
    case RESOURCE_GONE_RC: return {0, nullptr, 0};
    default: return {0, "Unknown reason", 1};
  }
}

// reportAction's table: every time-out has reason 0x800.
Outcome timeOut(ActionRc rc) {
  switch (rc) {
    case ONLINE_TIMED_OUT_RC: return {0x800, "Online timed out.", 4};
    case PENDING_TIMED_OUT_RC: return {0x800, "Pending timed out.", 4};
    case WQT_TIMED_OUT_RC: return {0x800, "WQT timed out.", 4};
    case MAXIMUM_TIMED_OUT_RC: return {0x800, "Maximum time out reached.", 8};
    case OFFLINE_TIMED_OUT_RC: return {0x800, "Offline timed out.", 4};
    case RESET_TIMED_OUT_RC: return {0x800, "Reset timed out.", 4};
    default: return {0, "Unknown reason code reported!", 0};
  }
}

}  // namespace

void BridgeReplay::reportProgress(ReplayObject &res, std::uint32_t reason, const std::string &text,
                                  std::uint32_t progress) {
  syncConfig();
  if (iv_rc != RC_OK) setRc(RC_OH_NO);
  ZelResource *engine = engineOf(res);
  if (engine == nullptr) return;
  engine->setVar("order/automation/progress", progress, text.c_str());
  engine->setVar("order/automation/progress/reason", reason, text.c_str());
}

KarvRc BridgeReplay::rejectAction(ActionRc reason, const std::string &resource, ActType, wqt_opstate_t rejectState) {
  startCommand(__func__, false);
  const Outcome outcome = rejection(reason);
  if (outcome.text == nullptr) return iv_rc;
  ReplayObject &target = object(resource);
  if ((reason == NODE_DOWN_RC || reason == NODE_UNTOUCHED_RC || reason == NODE_GONE_RC) &&
      target.kind == ReplayObject::Kind::Fixed)
    if (ReplayObject *node = nodeObject(target.node)) reportNodeState(node->name, node->nodeState);
  iv_rc = RC_OK;
  char unknown[64];
  std::snprintf(unknown, sizeof unknown, "Unknown reason: %x", static_cast<unsigned>(reason));
  reportProgress(target, outcome.reason, outcome.reason == 0 ? unknown : outcome.text, outcome.progress);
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
  const std::uint32_t progress = code == 0 ? 2 : act == ACT_SEND_RESET ? 0 : 1;
  reportProgress(target, code == 0 ? 0 : 4, text, progress);
  return iv_rc;
}

KarvRc BridgeReplay::reportAction(ActionRc reason, const std::string &resource) {
  startCommand(__func__, false);
  const Outcome outcome = timeOut(reason);
  reportProgress(object(resource), outcome.reason, outcome.text, outcome.progress);
  return iv_rc;
}

void BridgeReplay::reportResourceState(ReplayObject &res, wqt_opstate_t state) {
  struct Row {
    long reported;
    const char *reportedText;
    long operational;
    const char *operationalText;
  };
  ZelResource *engine = engineOf(res);
  if (engine == nullptr) return;
  engine->setVar("flag/failed", 0, "Unknown status");
  const unsigned low = static_cast<unsigned>(state) & 127;
  Row row;
  switch (low) {
    case WQT_OPSTATE_UNKNOWN: row = {0, nullptr, 1, "Unknown status"}; break;
    case WQT_OPSTATE_ONLINE: row = {512, "Online", 2, "Okay"}; break;
    case WQT_OPSTATE_OFFLINE: row = {4, "Offline", 2, "Okay"}; break;
    case WQT_OPSTATE_FAILED_OFFLINE: row = {8, "Failed Offline", 8, "Error"}; break;
    case WQT_OPSTATE_STUCK_ONLINE: row = {2048, "Stuck Online", 2, "Okay"}; break;
    case WQT_OPSTATE_PENDING_ONLINE: row = {256, "Pending Online", 2, "Okay"}; break;
    case WQT_OPSTATE_PENDING_OFFLINE: row = {4096, "Pending Offline", 2, "Okay"}; break;
    case WQT_OPSTATE_INELIGIBLE: row = {16384, "Ineligible", 2, "Okay"}; break;
    default: setRc(RC_SNO); return;
  }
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
  res.nodeState = state;
  reportNodeStateStep(res, state);
  return iv_rc;
}

void BridgeReplay::setResOpQuorumStep(ReplayObject &res, RBOQStatus status) {
  static const std::pair<long, const char *> rows[] = {{1, "Resource Based Quorum is Unknown"},
                                                       {2, "Resource Based Quorum Not Supported"},
                                                       {4, "Resource is not in Quorum"},
                                                       {8, "Resource Quorum is Pending"},
                                                       {16, "Resource has Quorum"}};
  syncConfig();
  ZelResource *engine = engineOf(res);
  if (engine == nullptr) return;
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
  std::pair<long, const char *> row;
  switch (health) {
    case WQT_HEALTHSTATE_SYSTEMGONE: row = {2, "System Gone"}; break;
    case WQT_HEALTHSTATE_UNKNOWN: row = {4, "Unknown"}; break;
    case WQT_HEALTHSTATE_NORMAL: row = {16, "Normal"}; break;
    case WQT_HEALTHSTATE_WARNING: row = {32, "Warning"}; break;
    case WQT_HEALTHSTATE_MINOR: row = {64, "Minor"}; break;
    case WQT_HEALTHSTATE_CRITICAL: row = {128, "Critical"}; break;
    case WQT_HEALTHSTATE_FATAL: row = {256, "Fatal"}; break;
    default: row = {1, "Not applicable"}; break;
  }
  engine->setVar("resource/health", row.first, row.second);
}

void BridgeReplay::reportMoveStateStep(ReplayObject &res, zv_movestate_t state) {
  syncConfig();
  ZelResource *engine = engineOf(res);
  if (engine == nullptr) return;
  std::pair<long, const char *> row;
  switch (state) {
    case ZV_MOVESTATE_NONE: row = {1, "Resource Move State is None"}; break;
    case ZV_MOVESTATE_PREPARING: row = {2, "Resource Move State is Preparing"}; break;
    case ZV_MOVESTATE_READY: row = {4, "Resource Move State is Ready"}; break;
    case ZV_MOVESTATE_ENDING: row = {8, "Resource Move State is Ending"}; break;
    case ZV_MOVESTATE_FAILED: row = {32, "Resource Move State is Failed"}; break;
    case ZV_MOVESTATE_NOTSUPPORTED: row = {64, "Resource Move State is Not Supported"}; break;
    case ZV_MOVESTATE_UNKNOWN: row = {32768, "Resource Move State is Unknown"}; break;
    default: setRc(RC_SNO); return;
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
