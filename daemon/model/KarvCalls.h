#pragma once
// The engine calls a work item or an inline invocation can ask for, their results, and the
// arguments that follow a call.
#include <cstdint>

#include "daemon/model/WorkParm.h"

enum karv_calls_t : int32_t {
  START_KARV = 0,
  STOP_KARV = 1,
  INITIALIZE_CLUSTER = 2,
  EXECUTE_WORK_ITEM = 3,
  SET_QUORUM = 4,
  SET_SESSION = 5,
  REPORT_STATE = 6,
  DEFINE_NODE = 7,
  DELETE_NODE = 8,
  DEFINE_TREE = 9,
  DELETE_TREE = 10,
  CHANGE_TREE = 11,
  DEACTIVATE_TREE = 12,
  RESET_TREE = 13,
  UNLOCK_TREE = 14,
  MODIFY_ATTRIBUTES = 15,
  REJECT_ACTION = 16,
  RETURN_ACTION = 17,
  REPORT_ACTION = 18,
  CANCEL_TREE = 19,
  LOCK_TREE = 20,
  LOCK_TREES = 21,
  UNLOCK_TREES = 22,
  TEST_TREE = 23,
  EXCLUDE_IF = 24,
  EXCLUDE_NODE = 25,
  INCLUDE_NODE = 26,
  SUSPEND_NODE = 27,
  REPORT_RSRC_OPQUORUM_STATE = 28,
  REPORT_MOVESTATE = 29,
  SET_PUBLISHER = 30,
  EQV_MBRSRMVD = 31,
  REINITIALIZE_ENGINE = 32,
  REPORT_RSRC_HEALTH_STATE = 33,
  MODIFY_REQUEST = 34
};

enum KARV_RC : int32_t { RC_OK = 0, RC_NOGO = 1, RC_SNO = 2, RC_OH_NO = 3 };

// What the daemon tells the engine of an action it sent or refused; the engine program reads
// them by value, so the numbers are fixed.
enum Action_RC : int32_t {
  ACCEPTED_RC = 0,
  INVALID_REQUEST_RC = 1,
  INVALID_RESOURCE_RC = 2,
  NOT_IN_QUORUM_RC = 3,
  LOST_SESSION_RC = 4,
  NODE_DOWN_RC = 5,
  NODE_EXCLUDED_RC = 6,
  NODE_UNTOUCHED_RC = 7,
  NODE_GONE_RC = 8,
  TREE_UNTOUCHED_RC = 9,
  TREE_GONE_RC = 10,
  DEACTIVATING_TREE_RC = 11,
  RG_UNTOUCHED_RC = 12,
  RG_GONE_RC = 13,
  RESOURCE_UNTOUCHED_RC = 14,
  RESOURCE_GONE_RC = 15,
  ACTION_IN_PROCESS_RC = 16,
  NO_ACTION_IN_PROCESS_RC = 17,
  INVALID_PER_STATE_RC = 18,
  RETRIES_EXCEEDED_RC = 19,
  NOOP_RC = 20,
  MANUAL_MODE_RC = 21,
  UNREACHABLE_RC = 22,
  RM_RETURNED_ERROR_RC = 23,
  ACTION_NOT_SUPPORTED_RC = 24,
  ONLINE_TIMED_OUT_RC = 25,
  PENDING_TIMED_OUT_RC = 26,
  WQT_TIMED_OUT_RC = 27,
  MAXIMUM_TIMED_OUT_RC = 28,
  OFFLINE_TIMED_OUT_RC = 29,
  CONSTITUENT_ACTIVE_RC = 30,
  OFFLINE_RETRIES_EXCEEDED_RC = 31,
  RESET_RETRIES_EXCEEDED_RC = 32,
  ONLINE_ALREADY_SENT = 33,
  OFFLINE_ALREADY_SENT = 34,
  MOVE_WQT_ERROR_RC = 35,
  NOT_AGGREGATE_RES_RC = 36,
  RESET_TIMED_OUT_RC = 37,
  RESET_ALREADY_SENT = 38,
  CODE_NOT_ENABLED_RC = 39
};

// The call-specific arguments of an invocation, in the order the call names them.
struct KarvArgs {
  workparm_t a{};
  workparm_t b{};
  workparm_t c{};
};

inline workparm_t karvPtr(const void *pointer) {
  workparm_t parm{};
  parm.vp = const_cast<void *>(pointer);
  return parm;
}
inline workparm_t karvInt(int64_t value) {
  workparm_t parm{};
  parm.l = value;
  return parm;
}
