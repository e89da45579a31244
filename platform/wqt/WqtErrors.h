#pragma once
// The error numbers of WQT answers (mc_errnum). A resource manager's own error passes
// through unchanged as its error id. Online, offline and reset answers carry only these
// numbers: the RM's own below 0x10000 (others become MC_ERR_RM_FAILED), the three "not supported",
// the three "resource gone", the four "unreachable" and the two "node down" ones; every
// failure the platform itself produces for those requests is one of them.
#include <cstdint>

enum : uint32_t {
  MC_OK = 0,

  // Not supported.
  MC_ERR_NOT_SUPPORTED = 0x10000,         // the class does not offer the request (no control interface)
  MC_ERR_REQUEST_NOT_SUPPORTED = 0x10010, // the resource manager does not implement the request
  MC_ERR_TYPE_NOT_SUPPORTED = 0x3001E,    // the request does not apply to the resource's type

  // Bad requests (never on online, offline or reset answers).
  MC_ERR_UNKNOWN_CLASS = 0x10001,         // no class of that name
  MC_ERR_BAD_SELECT = 0x10002,            // the select string does not compile
  MC_ERR_BAD_EXPRESSION = 0x10003,        // the event or re-arm expression does not compile
  MC_ERR_UNKNOWN_ATTRIBUTE = 0x10004,     // the class has no attribute of that name
  MC_ERR_BAD_VALUE_TYPE = 0x10005,        // a value of the wrong data type for its attribute
  MC_ERR_UNKNOWN_ACTION = 0x10006,        // the class has no action of that name
  MC_ERR_UNKNOWN_REGISTRATION = 0x10007,  // unregistering an id that is not registered
  MC_ERR_RSRC_NOT_EXIST = 0x10008,        // validation and define: the resource does not exist
  MC_ERR_DISPATCH_THREAD = 0x10009,       // a blocking call on its session's dispatch thread
  MC_ERR_BAD_ARGUMENT = 0x1000A,          // a null or malformed argument
  MC_ERR_GROUP_FULL = 0x1000B,            // the command group already holds 65535 commands
  MC_ERR_UNKNOWN_GROUP = 0x1000C,         // no open command group of that index

  // Resource gone.
  MC_ERR_UNKNOWN_RESOURCE = 0x10012,      // the handle names no resource
  MC_ERR_RSRC_UNDEFINED = 0x40001,        // the resource was undefined while the request ran
  MC_ERR_CLASS_UNDEFINED = 0x40002,       // the resource's class is gone

  // Unreachable.
  MC_ERR_RM_GONE = 0x40004,               // the resource manager ended while the request ran
  MC_ERR_RM_NOT_RUNNING = 0x4000A,        // the class's resource manager does not run on the node
  MC_ERR_RM_NO_ANSWER = 0x4000B,          // the resource manager did not answer in time
  MC_ERR_SESSION_LOST = 0x4000C,          // the session's connection is closed or was never made

  // Node down.
  MC_ERR_NODE_DOWN = 0x40007,             // the resource's node is down
  MC_ERR_NODE_NOT_IN_DOMAIN = 0x40011,    // the node is offline to the peer domain

  // An event registration whose selection matches no resource: its one event carries this
  // number; the registration stays in force. It carries none of the bits 0x40004, by which
  // the daemon's peer-domain registration tells that the configuration manager has gone.
  MC_ERR_NO_MATCH = 0x10020,

  // The resource manager failed the request without an error id of its own.
  MC_ERR_RM_FAILED = 0x18001,
};

// What an error number means, for messages and traces ("" for 0).
const char *wqt_error_meaning(uint32_t errnum);

// True for the numbers an online, offline or reset answer may carry.
bool wqt_is_action_error(uint32_t errnum);
