#pragma once
// The definition of the resource class "VEK.Application": an application started,
// stopped and monitored by commands run as a configured user.
#include <cstdint>

#include "platform/registry/store/RMClassDef.h"
#include "platform/registry/store/RMVerUpd.h"

namespace vek_tessik {

inline constexpr const char *APPLICATION_CLASS_NAME = "VEK.Application";

enum ApplicationAttr : int32_t {
  AA_RESOURCE_HANDLE = 0,
  AA_NAME = 1,
  AA_VARIETY = 2,
  AA_NODE_IDS = 3,
  AA_RESOURCE_TYPE = 4,
  AA_AGGREGATE_RESOURCE = 5,
  AA_START_COMMAND = 6,
  AA_STOP_COMMAND = 7,
  AA_MONITOR_COMMAND = 8,
  AA_MONITOR_COMMAND_PERIOD = 9,
  AA_MONITOR_COMMAND_TIMEOUT = 10,
  AA_START_COMMAND_TIMEOUT = 11,
  AA_STOP_COMMAND_TIMEOUT = 12,
  AA_USER_NAME = 13,
  AA_RUN_COMMANDS_SYNC = 14,
  AA_PROTECTION_MODE = 15,
  AA_HEALTH_COMMAND = 16,
  AA_HEALTH_COMMAND_PERIOD = 17,
  AA_HEALTH_COMMAND_TIMEOUT = 18,
  AA_INSTANCE_NAME = 19,
  AA_INSTANCE_LOCATION = 20,
};
inline constexpr uint32_t APPLICATION_ATTR_COUNT = 21;

enum ApplicationDynAttr : int32_t {
  AD_OPSTATE = 0,
  AD_CONFIG_CHANGED = 1,
  AD_CHANGED_ATTRIBUTES = 2,
  AD_HEALTH_STATE = 3,
  AD_HEALTH_MESSAGE = 4,
};

enum ApplicationClassDynAttr : int32_t {
  ACD_RESOURCE_DEFINED = 0,
  ACD_RESOURCE_UNDEFINED = 1,
  ACD_CONFIG_CHANGED = 2,
};

enum ApplicationAction : int32_t {
  AACT_REFRESH_OPSTATE = 0,
  AACT_SEND_YRN_EVENT = 1,
};
enum ApplicationClassAction : int32_t { ACACT_CONFIG_COORDINATION_ALL = 0 };

// The values the program applies where an attribute is absent.
inline constexpr uint32_t DEFAULT_MONITOR_PERIOD = 5;
inline constexpr uint32_t DEFAULT_MONITOR_TIMEOUT = 5;
inline constexpr uint32_t DEFAULT_PROTECTION_MODE = 0;
inline constexpr uint32_t DEFAULT_HEALTH_PERIOD = 10;
inline constexpr uint32_t DEFAULT_HEALTH_TIMEOUT = 5;
inline constexpr uint32_t DEFAULT_COMMAND_TIMEOUT = 5;
inline constexpr uint32_t DEFAULT_RUN_COMMANDS_SYNC = 1;

extern const dorv_rmf::RMClassDef ApplicationClassDef;
// The class objects of the class's coordination: the class definition alone.
extern const dorv_rmf2v::RMVerUpdObject ApplicationClassObjects[1];

}  // namespace vek_tessik
