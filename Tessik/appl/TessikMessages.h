#pragma once
// The messages of the application resource manager (catalogue "VEK.Tessik.cat", set 1),
// the default texts the program carries, its trace component "_PXH" and its error ids.
#include <cstdint>

#include "agent/PkgError.h"
#include "platform/base/CTraceComponent.h"

namespace vek_tessik {

enum TessikMessage : int32_t {
  MSG_INVALID_AT_DEFINE = 1,
  MSG_PERIOD_BELOW_TIMEOUT = 2,
  MSG_UNKNOWN_CLASS = 3,
  MSG_CLASS_INIT = 4,
  MSG_PERIOD_ZERO = 5,
  MSG_START_FAILED = 6,
  MSG_STOP_FAILED = 7,
  MSG_RESOURCE_TYPE = 8,
  MSG_RUN_COMMANDS_SYNC = 9,
  MSG_BAD_USER = 10,
  MSG_BAD_COMMAND = 11,
  MSG_BAD_NETMASK = 12,
  MSG_BAD_IP_ADDRESS = 13,
  MSG_BAD_INTERFACE = 14,
  MSG_ALIASES_FULL = 15,
  MSG_RESET_FAILED = 16,
  MSG_START_TIMED_OUT = 17,
  MSG_STOP_TIMED_OUT = 18,
  MSG_RESET_TIMED_OUT = 19,
  MSG_PROTECTION_MODE = 20,
  MSG_MONITOR_FAILED = 21,
  MSG_MONITOR_TIMED_OUT = 22,
  MSG_BASE_ADDRESS = 23,
  MSG_DELETE_ONLINE = 24,
  MSG_CLASS_ONLINE = 25,
  MSG_COORDINATION_INPUT = 26,
  MSG_FAILED_OFFLINE = 27,
  MSG_YRN_NOT_ONLINE = 28,
};
inline constexpr int32_t TESSIK_MESSAGE_BOUND = 28;

// Error ids of the classes' own errors.
enum TessikErrorId : int32_t {
  ERR_START = 1,
  ERR_STOP = 2,
  ERR_MONITOR = 3,
  ERR_YRN_NOT_ONLINE = 6,
  ERR_CHECK = 7,
  ERR_UNKNOWN_CLASS = 65543,
  ERR_ATTRIBUTE_RULE = 65551,
  ERR_REGISTRATION = 98344,
  ERR_CLASS_ONLINE = 98349,
};

// Trace categories of "_PXH".
enum TessikTraceCategory : unsigned { TRACE_ERRORS = 0, TRACE_INFO = 1 };

// Default texts by message number; entry 0 is reserved.
extern const char *const cu_mesgtbl_Tessik_set[TESSIK_MESSAGE_BOUND + 1];
extern const vek_agent::PkgCatalogue kTessikCatalogue;

// The trace component "_PXH", created on first use; null when it cannot be created.
dorv_base::CTraceComponent *tessikTrace();
// Records an information line on "_PXH".
void traceInfo(const char *text);

}  // namespace vek_tessik
