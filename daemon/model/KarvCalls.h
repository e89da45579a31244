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

// Reason codes of engine actions that the model itself uses.
enum : int32_t { INVALID_RESOURCE_RC = 2 };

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
