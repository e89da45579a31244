#pragma once
// The messages of the test resource manager (catalogue "VEK.Ninvel.cat", set 1), the
// default texts the program carries, its trace component "_LUJ" and its error ids.
#include <cstdint>

#include "agent/PkgError.h"
#include "platform/base/CTraceComponent.h"

namespace vek_ninvel {

enum NinvelMessage : int32_t {
  MSG_INVALID_AT_DEFINE = 1,
  MSG_REPEATED = 2,
  MSG_UNKNOWN_CLASS = 3,
  MSG_CLASS_INIT = 4,
  MSG_REQUIRED = 5,
  MSG_NOT_0_OR_1 = 6,
  MSG_RESOURCE_TYPE = 7,
  MSG_TIME = 8,
  MSG_FORCE_OPSTATE = 9,
  MSG_NO_MOVE = 10,
  MSG_NOT_AGGREGATE = 11,
  MSG_PREPARE_NOT_NONE = 12,
  MSG_COMPLETE_NOT_READY = 13,
  MSG_ENDING_IN_PROGRESS = 14,
  MSG_PREPARE_IN_PROGRESS = 15,
  MSG_CANCEL_NOT_READY = 16,
  MSG_INVALID_AT_DEFINE_2 = 17,
  MSG_WRONG_ACTION_INPUT = 18,
};

// Error ids of the class's own errors.
enum NinvelErrorId : int32_t {
  ERR_ATTRIBUTE_RULE = 65551,
  ERR_UNKNOWN_CLASS = 65543,
  ERR_MOVE_NOT_AGGREGATE = 1,
  ERR_MOVE_PREPARE = 2,
  ERR_MOVE_END = 3,
  ERR_ACTION_INPUT = 4,
};

// Trace categories of "_LUJ".
enum NinvelTraceCategory : unsigned { TRACE_ERRORS = 0, TRACE_INFO = 1 };

// Default texts by message number; entry 0 is reserved.
extern const char *const cu_mesgtbl_Ninvel_set[19];
extern const vek_agent::PkgCatalogue kNinvelCatalogue;

// The trace component "_LUJ", created on first use; null when it cannot be created.
dorv_base::CTraceComponent *ninvelTrace();

}  // namespace vek_ninvel
