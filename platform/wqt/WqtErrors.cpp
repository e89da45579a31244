/*
 * Classifies error numbers in two independent ways: as text for people, and by whether an online,
 * offline or reset answer may carry them. Both functions switch over the named numbers and leave
 * the rest to the boundary 0x10000, below which a number is the resource manager's own. A new
 * platform number therefore needs a case in the first, and in the second too if those answers may
 * carry it.
 */
#include "platform/wqt/WqtErrors.h"

// The result is a string literal, so it stays valid and must not be freed.
const char *wqt_error_meaning(uint32_t errnum) {
  switch (errnum) {
    // Zero needs its own case, as it would otherwise fall below the boundary and read as a
    // resource manager's error.
    case MC_OK: return "";
    case MC_ERR_NOT_SUPPORTED: return "the class does not support the request";
    case MC_ERR_REQUEST_NOT_SUPPORTED: return "the resource manager does not implement the request";
    case MC_ERR_TYPE_NOT_SUPPORTED: return "the request does not apply to the resource's type";
    case MC_ERR_UNKNOWN_CLASS: return "unknown resource class";
    case MC_ERR_BAD_SELECT: return "the select string is not valid";
    case MC_ERR_BAD_EXPRESSION: return "the event expression is not valid";
    case MC_ERR_UNKNOWN_ATTRIBUTE: return "unknown attribute";
    case MC_ERR_BAD_VALUE_TYPE: return "a value has the wrong data type for its attribute";
    case MC_ERR_UNKNOWN_ACTION: return "unknown action";
    case MC_ERR_UNKNOWN_REGISTRATION: return "unknown event registration";
    case MC_ERR_RSRC_NOT_EXIST: return "the resource does not exist";
    case MC_ERR_DISPATCH_THREAD: return "a blocking call may not run on its session's dispatch thread";
    case MC_ERR_BAD_ARGUMENT: return "a null or malformed argument";
    case MC_ERR_GROUP_FULL: return "the command group is full";
    case MC_ERR_UNKNOWN_GROUP: return "no open command group of that index";
    case MC_ERR_UNKNOWN_RESOURCE: return "the resource handle names no resource";
    case MC_ERR_RSRC_UNDEFINED: return "the resource was undefined";
    case MC_ERR_CLASS_UNDEFINED: return "the resource class is gone";
    case MC_ERR_RM_GONE: return "the resource manager ended";
    case MC_ERR_RM_NOT_RUNNING: return "the resource manager is not running";
    case MC_ERR_RM_NO_ANSWER: return "the resource manager did not answer";
    case MC_ERR_SESSION_LOST: return "the session is not connected";
    case MC_ERR_NODE_DOWN: return "the node is down";
    case MC_ERR_NODE_NOT_IN_DOMAIN: return "the node is offline to the peer domain";
    case MC_ERR_NO_MATCH: return "no resource matches the selection";
    case MC_ERR_RM_FAILED: return "the resource manager failed the request";
    // So 5 is an error of the resource manager, while 0x10011, which has no case, is an unknown
    // number.
    default: return errnum < 0x10000 ? "error of the resource manager" : "unknown error number";
  }
}

bool wqt_is_action_error(uint32_t errnum) {
  switch (errnum) {
    case MC_ERR_RM_FAILED:
    case MC_ERR_NOT_SUPPORTED:
    case MC_ERR_REQUEST_NOT_SUPPORTED:
    case MC_ERR_TYPE_NOT_SUPPORTED:
    case MC_ERR_UNKNOWN_RESOURCE:
    case MC_ERR_RSRC_UNDEFINED:
    case MC_ERR_CLASS_UNDEFINED:
    case MC_ERR_RM_GONE:
    case MC_ERR_RM_NOT_RUNNING:
    case MC_ERR_RM_NO_ANSWER:
    case MC_ERR_SESSION_LOST:
    case MC_ERR_NODE_DOWN:
    case MC_ERR_NODE_NOT_IN_DOMAIN:
      return true;
    default:
      // Success is not an error, so 0 gives false and 1 to 0xFFFF give true. Bad-request numbers
      // such as MC_ERR_BAD_SELECT (0x10002) and also MC_ERR_NO_MATCH (0x10020) end here and give
      // false.
      return errnum > 0 && errnum < 0x10000;
  }
}
