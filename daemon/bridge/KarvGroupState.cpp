// A group's engine status observed at the end of a work item, as the group's operational
// state, quorum and move status.
#include <cstdio>

#include "daemon/bridge/TOLVA_KARV.h"
#include "daemon/model/RG.h"
#include "daemon/model/Resource.h"
#include "engine/model/AgentOrder.h"

namespace {

// Observed-status and binding bits of the engine.
enum : long {
  // Each value is a single bit, but groupState compares whole values: an observed status with two
  // bits set, such as 0x300, matches no case and gives NO_STATE.
  OBS_UNKNOWN = 1, OBS_SYSGONE = 2, OBS_SOFTDOWN = 4, OBS_HARDDOWN = 8, OBS_STARTING = 0x100,
  OBS_AVAILABLE = 0x200, OBS_DEGRADED = 0x400, OBS_PROBLEM = 0x800, OBS_STOPPING = 0x1000,
  OBS_WASAVAILABLE = 0x2000, OBS_STANDBY = 0x4000
};
enum : long { BIND_UNBOUND = 1, BIND_BOUND = 2, BIND_UNWANTED = 4, BIND_UNBINDABLE = 8, BIND_SACRIFICED = 0x10,
              BIND_SACRIFICAL = 0x20, BIND_0x80 = 0x80 };

constexpr wqt_opstate_t NO_STATE = static_cast<wqt_opstate_t>(-1);

// The group's state from the engine's status; NO_STATE for an observed status outside the table.
wqt_opstate_t groupState(bool wanted, long observed, long binding) {
  switch (observed) {
    case OBS_AVAILABLE:
    case OBS_DEGRADED:
    case OBS_WASAVAILABLE:
      // A running group that is not wanted is on its way down whatever its binding. A wanted one
      // is Online only when bound; observed 0x200 with binding 1 still gives Pending_Online.
      if (!wanted) return WQT_OPSTATE_PENDING_OFFLINE;
      return binding == BIND_BOUND       ? WQT_OPSTATE_ONLINE
             : binding == BIND_SACRIFICAL ? WQT_OPSTATE_PENDING_OFFLINE
                                          : WQT_OPSTATE_PENDING_ONLINE;
    case OBS_STARTING:
      return wanted ? WQT_OPSTATE_PENDING_ONLINE : WQT_OPSTATE_PENDING_OFFLINE;
    case OBS_STOPPING:
      return WQT_OPSTATE_PENDING_OFFLINE;
    case OBS_UNKNOWN:
    case OBS_SOFTDOWN:
      // These two tests settle the state without looking at wanted. Only the remaining bindings,
      // such as bound, depend on it: observed 4 with binding 2 is Pending_Online when wanted and
      // Pending_Offline when not.
      if (binding == BIND_UNBINDABLE || binding == BIND_SACRIFICED) return WQT_OPSTATE_FAILED_OFFLINE;
      if (binding == BIND_UNBOUND || binding == BIND_UNWANTED || binding == BIND_0x80) return WQT_OPSTATE_OFFLINE;
      return wanted ? WQT_OPSTATE_PENDING_ONLINE : WQT_OPSTATE_PENDING_OFFLINE;
    case OBS_SYSGONE:
    case OBS_HARDDOWN:
      return WQT_OPSTATE_FAILED_OFFLINE;
    case OBS_PROBLEM:
      return WQT_OPSTATE_STUCK_ONLINE;
    case OBS_STANDBY:
      return WQT_OPSTATE_INELIGIBLE;
    default:
      return NO_STATE;
  }
}

const char *stateLine(wqt_opstate_t state) {
  switch (state) {
    case WQT_OPSTATE_ONLINE: return "   ResGroup is Online";
    case WQT_OPSTATE_OFFLINE: return "   ResGroup is Offline";
    case WQT_OPSTATE_FAILED_OFFLINE: return "   ResGroup is Failed_Offline";
    case WQT_OPSTATE_PENDING_ONLINE: return "   ResGroup is Pending_Online";
    case WQT_OPSTATE_PENDING_OFFLINE: return "   ResGroup is Pending_Offline";
    case WQT_OPSTATE_STUCK_ONLINE: return "   ResGroup is Stuck_Online";
    // Serves WQT_OPSTATE_INELIGIBLE; SetRGState filters out NO_STATE before it asks for a line.
    default: return "   ResGroup is Ineligible";
  }
}

// Keeps the daemon's status and the log line for one engine value together. A value without a row
// makes SetRGState stop with RC_SNO.
struct QuorumRow {
  long value;
  RBOQStatus status;
  const char *line;
};
constexpr QuorumRow quorumRows[] = {
    {1, RBOQ_UNKNOWN, "ResGroup Quorum is Unknown"},
    {2, RBOQ_NOT_SUPPORTED, "ResGroup Quorum is Not Supported"},
    {4, NO_RBOQ_QUORUM, "ResGroup is not in Quorum"},
    {8, PENDING_RBOQ_QUORUM, "ResGroup Quorum is Pending"},
    {0x10, HAS_RBOQ_QUORUM, "ResGroup has Quorum"},
};

struct MoveRow {
  long phase;
  uint32_t status;
  const char *line;
};
// Several phases share a status: 0x10 and 0x20 both give 0x20, 0x40 to 0x100 give 0x40, and 8 and
// 0x400 give 0x10. A stored status therefore cannot be turned back into its phase.
constexpr MoveRow moveRows[] = {
    {0, 1, "ResGroup Move Status is Not Supported"},
    {1, 2, "ResGroup Move Status is None"},
    {2, 4, "ResGroup Move Status is Preparing"},
    {4, 8, "ResGroup Move Status is Execution Stop"},
    {8, 0x10, "ResGroup Move Status is Canceling"},
    {0x10, 0x20, "ResGroup Move Status is Execution Start (Online)"},
    {0x20, 0x20, "ResGroup Move Status is Execution Start (Skip Offline)"},
    {0x40, 0x40, "ResGroup Move Status is Execution Backout (Online Failed)"},
    {0x80, 0x40, "ResGroup Move Status is Execution Backout (Online In Place)"},
    {0x100, 0x40, "ResGroup Move Status is Execution Backout (Online In Place)"},
    {0x200, 0x80, "ResGroup Move Status is Completing"},
    {0x400, 0x10, "ResGroup Move Status is Cancelling"},
};

}  // namespace

// Applies the operational state, the quorum and the move status to the group one after the other,
// not as a unit. An invalid desired or observed status skips only the operational state, while an
// unexpected quorum ends the call when that state may already be set.
void TOLVA_KARV::SetRGState(RG *res, AgentOrder *order) {
  if (res == nullptr || order == nullptr) {
    setRc(RC_SNO);
    log(res == nullptr ? "SetRGState: Called with null Resource" : "SetRGState: Called with null Order");
    return;
  }
  const char *unused = nullptr;
  long binding = 0, observed = 0, desired = 0, operational = 0, quorum = 0, phase = 0;
  // Sets the error and logs it, but leaves it to the caller whether to go on without the value.
  auto required = [&](const char *variable, long &value, const char *missing) {
    if (findValues(order, variable, value, unused)) return true;
    setRc(RC_SNO);
    log(missing);
    return false;
  };
  // The first missing variable ends the call before anything on the group has changed.
  if (!required("status/binding", binding, "SetRGState: Status/binding variable not found on observation") ||
      !required("status/observed", observed, "SetRGState: Status/observed variable not found on observation") ||
      !required("status/desired", desired, "SetRGState: Status/desired variable not found on observation"))
    return;
  if (!findValues(order, "correlation/status/operational", operational, unused)) {
    log("SetRGState: Status/operational variable not found on observation");
    // 2 is the highest value that leaves the observed status alone, so a missing variable does not
    // count as a failure.
    operational = 2;
  }
  // Overrides what was observed: operational 3 with observed 0x200 becomes 8, which groupState
  // reports as Failed_Offline.
  if (operational > 2) observed = OBS_HARDDOWN;
  if (!required("group/quorum", quorum, "SetRGState: group/quorum variable not found on observation")) return;
  // A missing phase does not end the call as the variables above do: RC_SNO is set, and phase 0
  // then selects the "Not Supported" row.
  if (!required("order/move/phase", phase, "SetRGState: order/move/phase variable not found on observation"))
    phase = 0;
  token_t token{};
  const char *tokenText = nullptr;
  long number = 0;
  if (findValues(order, "request/desiredMove/token", number, tokenText)) {
    // Four hexadecimal words, the low half of the node id first: "5 1 a b" gives nodeId
    // 0x100000005, seconds 10 and microseconds 11. Words that cannot be read stay 0.
    unsigned words[4] = {};
    std::sscanf(tokenText, "%x %x %x %x", &words[0], &words[1], &words[2], &words[3]);
    token.nodeId = (static_cast<uint64_t>(words[1]) << 32) | words[0];
    token.seconds = words[2];
    token.microseconds = words[3];
  } else {
    log("SetRGState: request/desiredMove/token variable not found on observation");
  }

  if (desired == 0 || desired == 1 || desired == 2 || desired == 4) {
    // Only logged: 0 then goes on as not wanted, just like 2 and 4, because groupState is told no
    // more than whether desired is 1.
    if (desired == 0) eventlog("   ResGroup has no valid desiredState !", res);
    const wqt_opstate_t state = groupState(desired == 1, observed, binding);
    if (state == NO_STATE) {
      setRc(RC_SNO);
      log("SetRGState: Invalid observed status", observed);
    } else {
      res->setRGState(state);
      eventlog(stateLine(state), res);
    }
  } else {
    setRc(RC_SNO);
    log("SetRGState: Invalid desired status", desired);
  }

  if (quorum == 0) {
    eventlog("ResGroup Quorum Uninitialized", res);
    // 1 is the key of the Unknown row, so an uninitialized quorum does not end in the error for
    // unexpected values.
    quorum = 1;
  }
  const QuorumRow *quorumRow = nullptr;
  for (const QuorumRow &row : quorumRows)
    if (row.value == quorum) quorumRow = &row;
  if (quorumRow == nullptr) {
    setRc(RC_SNO);
    log("SetRGState: Unexpected group quorum value", quorum);
    return;
  }
  res->setRGQuorum(quorumRow->status);
  eventlog(quorumRow->line, res);

  for (const MoveRow &row : moveRows)
    if (row.phase == phase) {
      res->setRGMoveStatus(row.status, token);
      eventlog(row.line, res);
      // Comes last, so the observer finds quorum and move status already set on the group. The
      // error returns do not reach it.
      if (my_observer != nullptr) my_observer->groupStateSet(*res, quorumRow->status);
      return;
    }
  setRc(RC_SNO);
  log("SetRGState: Unexpected group move status value", phase);
}
