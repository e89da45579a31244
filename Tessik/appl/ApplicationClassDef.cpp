/*
 * Describes a resource class to the framework as constant tables: attributes with their defaults,
 * dynamic attributes, actions with their input and output layouts, and bit lists of attribute ids.
 * ApplicationClassDef ties the tables together with their lengths, and ApplicationClassObjects
 * wraps it as the one object to register. A row's position in the resource attribute table is its
 * id, so inserting or moving a row also means recomputing the bit lists. Most lengths are written
 * by hand and must change with their tables.
 */
#include "Tessik/appl/ApplicationClassDef.h"

namespace vek_tessik {
namespace {

using dorv_rmf::RMActionDefs;
using dorv_rmf::RMDynAttrDefs;
using dorv_rmf::RMPersAttrDefs;
using dorv_rmf::RMSdDef;
using dorv_rmf::RMSdElementDef;

// This is not constexpr, so the defaults may be filled in during program start. The tables hold
// only their addresses and do not depend on when that happens.
zv_value_t u32(uint32_t v) {
  zv_value_t value{};
  value.u32 = v;
  return value;
}

// Every default is declared with its count, so a new row holds it: this framework reads a
// column without a value as 0, which would make a command's time-out immediate.
const zv_value_t DefResourceType = u32(1);
const zv_value_t DefMonitorPeriod = u32(DEFAULT_MONITOR_PERIOD);
const zv_value_t DefMonitorTimeout = u32(DEFAULT_MONITOR_TIMEOUT);
// The start and stop time-outs share one default, so changing DEFAULT_COMMAND_TIMEOUT changes
// both.
const zv_value_t DefStartTimeout = u32(DEFAULT_COMMAND_TIMEOUT);
const zv_value_t DefStopTimeout = u32(DEFAULT_COMMAND_TIMEOUT);
const zv_value_t DefRunCommandsSync = u32(DEFAULT_RUN_COMMANDS_SYNC);
const zv_value_t DefProtectionMode = u32(DEFAULT_PROTECTION_MODE);
const zv_value_t DefHealthPeriod = u32(DEFAULT_HEALTH_PERIOD);
const zv_value_t DefHealthTimeout = u32(DEFAULT_HEALTH_TIMEOUT);

const RMPersAttrDefs kClassAttrs[] = {{"Variety", ZV_UINT32, nullptr, nullptr, 0, 0x20, 2}};

// The row order gives the ids, counted from 0: Name is 1 and UserName is 13. The declared size
// makes an extra row a compile error, but a missing row would leave a zeroed one at the end
// without any message. A row with a default names its value and the count 1; the others have a
// null pointer and 0.
const RMPersAttrDefs kResourceAttrs[APPLICATION_ATTR_COUNT] = {
    {"ResourceHandle", ZV_RSRC_HANDLE_PTR, nullptr, nullptr, 0, 0x32, 2},
    {"Name", ZV_CHAR_PTR, nullptr, nullptr, 0, 0x07, 2},
    {"Variety", ZV_UINT32, nullptr, nullptr, 0, 0x2a, 2},
    {"NodeIDs", ZV_UINT64_ARRAY, nullptr, nullptr, 0, 0x0b, 2},
    {"ResourceType", ZV_UINT32, nullptr, &DefResourceType, 1, 0x2b, 2},
    {"AggregateResource", ZV_RSRC_HANDLE_PTR, nullptr, nullptr, 0, 0x33, 2},
    {"StartCommand", ZV_CHAR_PTR, nullptr, nullptr, 0, 0x07, 2},
    {"StopCommand", ZV_CHAR_PTR, nullptr, nullptr, 0, 0x07, 2},
    {"MonitorCommand", ZV_CHAR_PTR, nullptr, nullptr, 0, 0x07, 2},
    {"MonitorCommandPeriod", ZV_UINT32, nullptr, &DefMonitorPeriod, 1, 0x0b, 2},
    {"MonitorCommandTimeout", ZV_UINT32, nullptr, &DefMonitorTimeout, 1, 0x0b, 2},
    {"StartCommandTimeout", ZV_UINT32, nullptr, &DefStartTimeout, 1, 0x0b, 2},
    {"StopCommandTimeout", ZV_UINT32, nullptr, &DefStopTimeout, 1, 0x0b, 2},
    {"UserName", ZV_CHAR_PTR, nullptr, nullptr, 0, 0x0b, 2},
    {"RunCommandsSync", ZV_UINT32, nullptr, &DefRunCommandsSync, 1, 0x0b, 2},
    {"ProtectionMode", ZV_UINT32, nullptr, &DefProtectionMode, 1, 0x0b, 2},
    {"HealthCommand", ZV_CHAR_PTR, nullptr, nullptr, 0, 0x0b, 2},
    {"HealthCommandPeriod", ZV_UINT32, nullptr, &DefHealthPeriod, 1, 0x0b, 2},
    {"HealthCommandTimeout", ZV_UINT32, nullptr, &DefHealthTimeout, 1, 0x0b, 2},
    {"InstanceName", ZV_CHAR_PTR, nullptr, nullptr, 0, 0x0b, 2},
    {"InstanceLocation", ZV_CHAR_PTR, nullptr, nullptr, 0, 0x0b, 2},
};

// These have the type ZV_NONE, so they carry no value and only report that something happened.
const RMDynAttrDefs kDynClassAttrs[] = {
    {"ResourceDefined", ZV_NONE, nullptr, dorv_rmf::RM_VAR_QUANTUM, 0x01, 2},
    {"ResourceUndefined", ZV_NONE, nullptr, dorv_rmf::RM_VAR_QUANTUM, 0x01, 2},
    {"ConfigChanged", ZV_NONE, nullptr, dorv_rmf::RM_VAR_QUANTUM, 0x01, 2},
};

const RMDynAttrDefs kDynResourceAttrs[] = {
    {"OpState", ZV_UINT32, nullptr, dorv_rmf::RM_VAR_STATE, 0x01, 2},
    {"ConfigChanged", ZV_UINT32, nullptr, dorv_rmf::RM_VAR_STATE, 0x01, 2},
    {"ChangedAttributes", ZV_CHAR_PTR_ARRAY, nullptr, dorv_rmf::RM_VAR_STATE, 0x01, 2},
    {"HealthState", ZV_UINT32, nullptr, dorv_rmf::RM_VAR_STATE, 0x01, 2},
    {"HealthMessage", ZV_CHAR_PTR, nullptr, dorv_rmf::RM_VAR_STATE, 0x01, 2},
};

const RMSdElementDef kCoordinationInElements[] = {
    {ZV_UINT32, "Opeation"}, {ZV_CHAR_PTR, "DomainName"}, {ZV_CHAR_PTR, "NodeName"}, {ZV_UINT64, "NodeId"}};
// The count must match the element table above it; the compiler does not compare the two.
const RMSdDef kCoordinationIn = {4, kCoordinationInElements};
const RMSdElementDef kCoordinationOutElements[] = {{ZV_UINT32, "Status"}};
const RMSdDef kCoordinationOut = {1, kCoordinationOutElements};

const RMActionDefs kClassActions[] = {{"configCoordinationAll", &kCoordinationIn, &kCoordinationOut, 0x01, 2}};

const RMSdElementDef kYrnEventElements[] = {{ZV_CHAR_PTR, "YRNevent"}};
const RMSdDef kYrnEvent = {1, kYrnEventElements};

// The first action takes no input, the second a single string, and neither declares an output,
// which a null pointer expresses.
const RMActionDefs kResourceActions[] = {
    {"refreshOpState", nullptr, nullptr, 0x01, 2},
    {"SendYRNevent", &kYrnEvent, nullptr, 0x01, 2},
};

// Bit lists over the 21 resource attributes, id i in bit i % 8 of byte i / 8.
const uint8_t kInvalidAtDefine[] = {0x21, 0x00, 0x00};   // ResourceHandle, AggregateResource
// In the first byte 0xc2 sets bits 1, 6 and 7, which are ids 1, 6 and 7. In the second byte 0x21
// sets bits 0 and 5, which are ids 8 and 13. A list needs three bytes to cover ids 0 to 20.
const uint8_t kRequiredAtDefine[] = {0xc2, 0x21, 0x00};  // Name, Start/Stop/MonitorCommand, UserName
// All but Name, StartCommand, StopCommand, the two command time-outs and RunCommandsSync.
const uint8_t kRcpAttributes[] = {0x3d, 0xa7, 0x1f};

}  // namespace

// The three bit lists come in the order invalid, required, control point; they share one type, so
// swapping them would still compile. The literal counts 1, 3, 5, 1 and 2 each belong to the table
// just before them.
const dorv_rmf::RMClassDef ApplicationClassDef = {APPLICATION_CLASS_NAME,
                                                  0x3d,
                                                  kInvalidAtDefine,
                                                  kRequiredAtDefine,
                                                  kRcpAttributes,
                                                  kClassAttrs,
                                                  1,
                                                  kResourceAttrs,
                                                  APPLICATION_ATTR_COUNT,
                                                  kDynClassAttrs,
                                                  3,
                                                  kDynResourceAttrs,
                                                  5,
                                                  kClassActions,
                                                  1,
                                                  kResourceActions,
                                                  2};

// The entry keeps the address of the definition, not a copy, and its count of 1 matches the single
// class.
const dorv_rmf2v::RMVerUpdObject ApplicationClassObjects[1] = {
    {dorv_rmf2v::RM_VERUPD_CLASS, 1, &ApplicationClassDef}};

}  // namespace vek_tessik
