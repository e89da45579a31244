#pragma once
// Error objects built from the daemon's message catalogue (OmbrelCatalogue.h). Set 1 holds
// the message set (the message number is the index in cu_mesgtbl_Ombrel_set, ids
// "3174-nnn"); set 2 the texts of the system-log entries (OmbrelSysMsg.h).
#include "daemon/support/OmbrelCatalogue.h"
#include "platform/base/CuError.h"

// A new error object (owned by the caller) of message `msgNumber` of set 1 with the
// inserts its default text declares; recorded in the daemon's trace against `function`.
// `ffdcId` may be null.
cu_error_t *pkgError(int errorId, int msgNumber, const char *function, unsigned line, const char *file,
                     const char *ffdcId, ...);
// The same for one of the framework's common errors (its own catalogue and text).
cu_error_t *pkgCommonError(int errorId, const char *function, unsigned line, const char *file, const char *ffdcId,
                           ...);
// Builds the error as pkgError does and throws it as TOLVAError on the daemon's trace.
[[noreturn]] void throwError(int errorId, int msgNumber, const char *function, unsigned line, const char *file,
                             const char *ffdcId, ...);

// Message numbers of set 1 that the daemon's core names.
enum OmbrelMessage : int {
  MSG_ATTR_INVALID_AT_DEFINE = 1,    // 3174-001
  MSG_ATTR_REPEATED = 2,             // 3174-002
  MSG_CLASS_NOT_RECOGNIZED = 3,      // 3174-003
  MSG_ATTR_REQUIRED = 5,             // 3174-005
  MSG_UPDATE_FAILED = 8,             // 3174-008
  MSG_NOT_INITIALIZED = 9,           // 3174-009
  MSG_NOT_IN_QUORUM = 10,            // 3174-010
  MSG_REPLICATION_FAILED = 11,       // 3174-011
  MSG_REPLACE_IN_PROCESS = 12,       // 3174-012
  MSG_REPLICATION_NOT_STARTED = 13,  // 3174-013
  MSG_TREES_LOCKED = 14,             // 3174-014
  MSG_FUNCTION_FAILED = 18,          // 3174-018
  MSG_RESOURCE_NOT_EXIST = 21,       // 3174-021
  MSG_MIGRATION_IN_PROCESS = 28,     // 3174-028
  MSG_EXCLUDED_NODE_NOT_FOUND = 102,  // 3174-300
  MSG_ACTION_INPUT = 103,            // 3174-301
  MSG_ATTR_OUT_OF_RANGE = 104,       // 3174-302
  MSG_ENGINE_NOT_READY = 105,        // 3174-303
  MSG_NOT_IN_REPLACE_MODE = 107,     // 3174-304
  MSG_FEATURE_NOT_ENABLED = 108,     // 3174-305
  MSG_IVN_INCOMPATIBLE = 109,        // 3174-306
  MSG_VERSION_RANGE = 110,           // 3174-307
  MSG_VERSION_BOUNDS = 111,          // 3174-308
  MSG_MEMBER_COUNT = 113,            // 3174-310
  MSG_PUBLISHER_UNSUPPORTED = 114,   // 3174-311
  MSG_REPLACE_MODE = 116,            // 3174-313
  MSG_DORV_INCOMPATIBLE = 117,       // 3174-314
  MSG_PUBLISHER_REFUSED = 173,       // 3174-322
  MSG_NEWCONFIG_IN_PROCESS = 161,    // 3174-031
};
