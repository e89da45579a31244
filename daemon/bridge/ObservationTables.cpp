/*
 * Turns the engine-facing codes of actions and resources into the fixed numbers and texts that get
 * reported. Each function is one switch over constants with no shared state, so calls may come in
 * any order and from any thread. Two shapes of answer exist: the outcome and health lookups return
 * a row for every input, while the reported-state and move-state lookups return false for a value
 * they don't list and fill the caller's row only on true. The texts are string literals, so a
 * caller may keep the pointers without copying or freeing.
 */
#include "daemon/bridge/ObservationTables.h"

// A null text and an empty text mean different things here, so a caller must test the pointer
// before it looks at the characters. Each non-zero reason is a single bit, and none of them is
// 0x800, which the time-out table uses.
ActionOutcome rejectionOutcome(Action_RC rc) {
  switch (rc) {
    case ACCEPTED_RC: return {0x400, "Action Accepted!", 2};
    case NOT_IN_QUORUM_RC: return {8, "Lost Quorum", 1};
    case LOST_SESSION_RC: return {0x10, "Lost Session", 1};
    case NODE_DOWN_RC:
    case NODE_UNTOUCHED_RC:
    case NODE_GONE_RC: return {0x20, "Lost Node", 1};
    // Shares reason 0x20 with the lost-node codes above; only the text tells the two apart.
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
    // These codes get the null text, which keeps them out of the default below, where an unlisted
    // code still yields a report with progress 1.
    case INVALID_REQUEST_RC:
    case INVALID_RESOURCE_RC:
    case RG_UNTOUCHED_RC:
    case RG_GONE_RC:
    case RESOURCE_GONE_RC: return {0, nullptr, 0};
    default: return {0, "", 1};  // the text names the code
  }
}

ActionOutcome timeOutOutcome(Action_RC rc) {
  switch (rc) {
    case ONLINE_TIMED_OUT_RC: return {0x800, "Online timed out.", 4};
    case PENDING_TIMED_OUT_RC: return {0x800, "Pending timed out.", 4};
    case WQT_TIMED_OUT_RC: return {0x800, "WQT timed out.", 4};
    // The one time-out with progress 8, the value that the exceeded-retries rows of
    // rejectionOutcome carry; the other time-outs have 4.
    case MAXIMUM_TIMED_OUT_RC: return {0x800, "Maximum time out reached.", 8};
    case OFFLINE_TIMED_OUT_RC: return {0x800, "Offline timed out.", 4};
    case RESET_TIMED_OUT_RC: return {0x800, "Reset timed out.", 4};
    default: return {0, "", 0};  // the text names the code
  }
}

// On false the row keeps whatever it held before, so a caller must not read it then.
bool reportedStateRow(unsigned low, ReportedStateRow &row) {
  switch (low) {
    case WQT_OPSTATE_UNKNOWN: row = {0, nullptr, 1, "Unknown status", "Unknown"}; return true;
    case WQT_OPSTATE_ONLINE: row = {512, "Online", 2, "Okay", "Online"}; return true;
    case WQT_OPSTATE_OFFLINE: row = {4, "Offline", 2, "Okay", "Offline"}; return true;
    // The only row whose operational part is 8 and "Error"; a stuck online resource still counts
    // as 2, "Okay".
    case WQT_OPSTATE_FAILED_OFFLINE: row = {8, "Failed Offline", 8, "Error", "Failed_Offline"}; return true;
    case WQT_OPSTATE_STUCK_ONLINE: row = {2048, "Stuck Online", 2, "Okay", "Stuck_Online"}; return true;
    case WQT_OPSTATE_PENDING_ONLINE: row = {256, "Pending Online", 2, "Okay", "Pending_Online"}; return true;
    case WQT_OPSTATE_PENDING_OFFLINE: row = {4096, "Pending Offline", 2, "Okay", "Pending_Offline"}; return true;
    case WQT_OPSTATE_INELIGIBLE: row = {16384, "Ineligible", 2, "Okay", "Ineligible"}; return true;
    default: return false;
  }
}


std::pair<long, const char *> healthRow(wqt_healthstate_t health) {
  switch (health) {
    case WQT_HEALTHSTATE_SYSTEMGONE: return {2, "System Gone"};
    case WQT_HEALTHSTATE_UNKNOWN: return {4, "Unknown"};
    case WQT_HEALTHSTATE_NORMAL: return {16, "Normal"};
    case WQT_HEALTHSTATE_WARNING: return {32, "Warning"};
    case WQT_HEALTHSTATE_MINOR: return {64, "Minor"};
    case WQT_HEALTHSTATE_CRITICAL: return {128, "Critical"};
    case WQT_HEALTHSTATE_FATAL: return {256, "Fatal"};
    // An unlisted health still gets a row, so callers have no failure to handle; this differs from
    // WQT_HEALTHSTATE_UNKNOWN, which gives 4.
    default: return {1, "Not applicable"};
  }
}

bool moveStateRow(zv_movestate_t state, std::pair<long, const char *> &row) {
  switch (state) {
    case ZV_MOVESTATE_NONE: row = {1, "Resource Move State is None"}; return true;
    case ZV_MOVESTATE_PREPARING: row = {2, "Resource Move State is Preparing"}; return true;
    case ZV_MOVESTATE_READY: row = {4, "Resource Move State is Ready"}; return true;
    case ZV_MOVESTATE_ENDING: row = {8, "Resource Move State is Ending"}; return true;
    case ZV_MOVESTATE_FAILED: row = {32, "Resource Move State is Failed"}; return true;
    case ZV_MOVESTATE_NOTSUPPORTED: row = {64, "Resource Move State is Not Supported"}; return true;
    // An unknown move state is a listed state and returns true; false is left for values that have
    // no case here.
    case ZV_MOVESTATE_UNKNOWN: row = {32768, "Resource Move State is Unknown"}; return true;
    default: return false;
  }
}
