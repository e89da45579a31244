#pragma once
// Error objects of the daemon's WQT exchanges: one owner each (ErrorPtr releases it), and
// the numbers of the catalogue messages they are built from.
#include <memory>

#include "platform/base/CuError.h"

struct ErrorRelease {
  void operator()(cu_error_t *error) const { cu_rel_error_1(error); }
};
using ErrorPtr = std::unique_ptr<cu_error_t, ErrorRelease>;

// Message numbers of set 1 (the message id in the comment); 3174-018 and 3174-021 are
// MSG_FUNCTION_FAILED and MSG_RESOURCE_NOT_EXIST of daemon/support/OmbrelMessages.h.
enum ClusterMessage : int {
  MSG_UNKNOWN_CLASS_ID = 6,            // 3174-006
  MSG_NODE_ENUM_TIMEOUT = 7,           // 3174-007
  MSG_CLASS_PATTR_FAILED = 15,         // 3174-015
  MSG_RSRC_PATTR_DEF_FAILED = 16,      // 3174-016
  MSG_ATTR_QUERY_TIMEOUT = 17,         // 3174-017
  MSG_REGISTRATION_TIMEOUT = 19,       // 3174-019
  MSG_INVALID_CLASS_NAME = 20,         // 3174-020
  MSG_REGISTRATION_ERROR = 22,         // 3174-022
  MSG_DOMAIN_ENUM_TIMEOUT = 24,        // 3174-024
  MSG_QUORUM_TYPE_TIMEOUT = 30,        // 3174-030
  MSG_INVALID_RSRC_HANDLE = 50,        // 3174-102
  MSG_NO_CONTROL_INTERFACE = 51,       // 3174-103
  MSG_INVALID_CLASS_ID = 53,           // 3174-105
  MSG_INVALID_RSRC_TYPE = 54,          // 3174-106
  MSG_FIXED_WITHOUT_NODE = 55,         // 3174-107
  MSG_FIXED_ON_NODES = 57,             // 3174-109
  MSG_NO_OPSTATE = 64,                 // 3174-116
  MSG_TARGET_NOT_VALID = 72,           // 3174-151
};

// A copy of an error object (owned by the caller).
inline cu_error_t *copyOf(const cu_error_t *error) {
  cu_error_t *copy = nullptr;
  if (error != nullptr) cu_dup_error_1(error, &copy);
  return copy;
}

// The error's message for traces ("" for none).
inline const char *errorText(const cu_error_t *error) {
  const char *text = error ? cu_get_errmsg_1(error) : nullptr;
  return text ? text : "";
}
