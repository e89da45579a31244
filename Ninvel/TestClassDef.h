#pragma once
// The definition of the resource class "VEK.Test": simulated resources whose start, stop
// and moves take configured times.
#include <cstdint>

#include "platform/registry/store/RMClassDef.h"
#include "platform/registry/store/RMVerUpd.h"

namespace vek_ninvel {

inline constexpr const char *TEST_CLASS_NAME = "VEK.Test";

enum TestAttr : int32_t {
  TA_RESOURCE_HANDLE = 0,
  TA_NAME = 1,
  TA_VARIETY = 2,
  TA_NODE_IDS = 3,
  TA_RESOURCE_TYPE = 4,
  TA_AGGREGATE_RESOURCE = 5,
  TA_FORCE_OPSTATE = 6,
  TA_TIME_TO_START = 7,
  TA_TIME_TO_STOP = 8,
  TA_WRITE_TO_SYSLOG = 9,
  TA_MOVE_TIME = 10,
  TA_MOVE_FAIL = 11,
};

enum TestDynAttr : int32_t {
  TD_OPSTATE = 0,
  TD_CONFIG_CHANGED = 1,
  TD_CHANGED_ATTRIBUTES = 2,
  TD_MOVE_STATE = 3,
  TD_OP_QUORUM_STATE = 4,
};

enum TestAction : int32_t {
  TACT_MOVE_PREPARE = 0,
  TACT_MOVE_COMPLETE = 1,
  TACT_MOVE_CANCEL = 2,
  TACT_SET_OP_QUORUM_STATE = 3,
};

// The longest time in seconds a start, stop or move step may be given.
inline constexpr uint32_t MAX_TEST_TIME = 600;

extern const dorv_rmf::RMClassDef TestClassDef;
// The class objects of the class's coordination: the class definition alone.
extern const dorv_rmf2v::RMVerUpdObject TestClassObjects[1];

}  // namespace vek_ninvel
