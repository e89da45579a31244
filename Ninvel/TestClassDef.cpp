/*
 * Describes the test class to the framework as constant tables of attributes, actions and
 * structured data, gathered in TestClassDef and wrapped in TestClassObjects. The tables are
 * positional: the index of a row is the id that the enums in the header give it, and the control
 * points switch on those ids. Adding or moving a row therefore means changing the enum and the
 * counts with it, and for resource attributes the bit lists too.
 */
#include "Ninvel/TestClassDef.h"

namespace vek_ninvel {
namespace {

using dorv_rmf::RMActionDefs;
using dorv_rmf::RMDynAttrDefs;
using dorv_rmf::RMPersAttrDefs;
using dorv_rmf::RMSdDef;
using dorv_rmf::RMSdElementDef;

// The defaults of the optional attributes, all 0.
const zv_value_t DefResourceType{};
const zv_value_t DefForceOpState{};
const zv_value_t DefTimeToStart{};
const zv_value_t DefTimeToStop{};
const zv_value_t DefWriteToSyslog{};
const zv_value_t DefMoveTime{};
const zv_value_t DefMoveFail{};

const RMPersAttrDefs kClassAttrs[] = {{"Variety", ZV_UINT32, nullptr, nullptr, 0, 0x20, 2}};

// Row order follows TestAttr: MoveFail is row 11, the value of TA_MOVE_FAIL.
const RMPersAttrDefs kResourceAttrs[] = {
    {"ResourceHandle", ZV_RSRC_HANDLE_PTR, nullptr, nullptr, 0, 0x32, 2},
    {"Name", ZV_CHAR_PTR, nullptr, nullptr, 0, 0x07, 2},
    {"Variety", ZV_UINT32, nullptr, nullptr, 0, 0x2a, 2},
    {"NodeIDs", ZV_UINT64_ARRAY, nullptr, nullptr, 0, 0x0b, 2},
    {"ResourceType", ZV_UINT32, nullptr, &DefResourceType, 1, 0x2b, 2},
    {"AggregateResource", ZV_RSRC_HANDLE_PTR, nullptr, nullptr, 0, 0x33, 2},
    {"ForceOpState", ZV_UINT32, nullptr, &DefForceOpState, 1, 0x0b, 2},
    {"TimeToStart", ZV_UINT32, nullptr, &DefTimeToStart, 1, 0x0b, 2},
    {"TimeToStop", ZV_UINT32, nullptr, &DefTimeToStop, 1, 0x0b, 2},
    {"WriteToSyslog", ZV_UINT32, nullptr, &DefWriteToSyslog, 1, 0x0b, 2},
    {"MoveTime", ZV_UINT32, nullptr, &DefMoveTime, 1, 0x0b, 2},
    {"MoveFail", ZV_UINT32, nullptr, &DefMoveFail, 1, 0x0b, 2},
};

const RMDynAttrDefs kDynClassAttrs[] = {
    {"ResourceDefined", ZV_NONE, nullptr, dorv_rmf::RM_VAR_QUANTUM, 0, 2},
    {"ResourceUndefined", ZV_NONE, nullptr, dorv_rmf::RM_VAR_QUANTUM, 0, 2},
    {"ConfigChanged", ZV_NONE, nullptr, dorv_rmf::RM_VAR_QUANTUM, 0, 2},
};

// State comes first and Nodes second, the order in which TestRcp::reportDynAttributeValues builds
// the value.
const RMSdElementDef kMoveStateElements[] = {{ZV_UINT32, "State"}, {ZV_UINT64_ARRAY, "Nodes"}};
const RMSdDef kMoveStateDef = {2, kMoveStateElements};

// Row order follows TestDynAttr. TestRcp bounds its id check and its duplicate filter by the last
// id, so a sixth row needs that bound moved as well.
const RMDynAttrDefs kDynResourceAttrs[] = {
    {"OpState", ZV_UINT32, nullptr, dorv_rmf::RM_VAR_STATE, 0, 2},
    {"ConfigChanged", ZV_UINT32, nullptr, dorv_rmf::RM_VAR_STATE, 0, 2},
    {"ChangedAttributes", ZV_CHAR_PTR_ARRAY, nullptr, dorv_rmf::RM_VAR_STATE, 0, 2},
    {"MoveState", ZV_SD_PTR, &kMoveStateDef, dorv_rmf::RM_VAR_STATE, 0, 2},
    {"OpQuorumState", ZV_UINT32, nullptr, dorv_rmf::RM_VAR_STATE, 0, 2},
};

// A single ZV_UINT32 element, the shape TestRcp::invokeAction insists on before it reads the
// input.
const RMSdElementDef kOpQuorumElements[] = {{ZV_UINT32, "OpQuorum"}};
const RMSdDef kOpQuorumDef = {1, kOpQuorumElements};

// Row order follows TestAction.
const RMActionDefs kResourceActions[] = {
    {"MovePrepare", nullptr, nullptr, 0, 2},
    {"MoveComplete", nullptr, nullptr, 0, 2},
    {"MoveCancel", nullptr, nullptr, 0, 2},
    {"SetOpQuorumState", &kOpQuorumDef, nullptr, 0, 2},
};

// Bit lists over the twelve resource attributes, id i in bit i % 8 of byte i / 8.
const uint8_t kInvalidAtDefine[] = {0x21, 0x00};   // ResourceHandle, AggregateResource
const uint8_t kRequiredAtDefine[] = {0x02, 0x00};  // Name
// 0xbd has bits 0, 2, 3, 4, 5 and 7 set, which leaves out ids 1 and 6, and 0x0f adds ids 8 to 11.
// TestRcp::sysLog fetches the Name from the class when it needs it, and TestRccp::createRCP has no
// case for ForceOpState.
const uint8_t kRcpAttributes[] = {0xbd, 0x0f};     // all but Name and ForceOpState

}  // namespace

// Each count has to equal the rows of the table before it: 1, 12, 3, 5, 0 and 4.
const dorv_rmf::RMClassDef TestClassDef = {TEST_CLASS_NAME,
                                           0x3d,
                                           kInvalidAtDefine,
                                           kRequiredAtDefine,
                                           kRcpAttributes,
                                           kClassAttrs,
                                           1,
                                           kResourceAttrs,
                                           12,
                                           kDynClassAttrs,
                                           3,
                                           kDynResourceAttrs,
                                           5,
                                           nullptr,
                                           0,
                                           kResourceActions,
                                           4};

const dorv_rmf2v::RMVerUpdObject TestClassObjects[1] = {{dorv_rmf2v::RM_VERUPD_CLASS, 1, &TestClassDef}};

}  // namespace vek_ninvel
