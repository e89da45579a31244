#include "daemon/support/OmbrelClassDefs.h"

namespace {

using dorv_rmf::RMPersAttrDefs;

// The class row's key: its variety.
const RMPersAttrDefs kClassAttrs[] = {{"Variety", ZV_UINT32, nullptr, nullptr, 0, 0x20, 2}};
// Columns of every resource row: its handle (read-only, set by the system), its name
// (required at define) and its variety.
const RMPersAttrDefs kResourceAttrs[] = {
    {"ResourceHandle", ZV_RSRC_HANDLE_PTR, nullptr, nullptr, 0, 0x32, 2},
    {"Name", ZV_CHAR_PTR, nullptr, nullptr, 0, 0x07, 2},
    {"Variety", ZV_UINT32, nullptr, nullptr, 0, 0x2a, 2},
};
const uint8_t kInvalidAtDefine[] = {0x01};  // ResourceHandle
const uint8_t kRequiredAtDefine[] = {0x02};  // Name
const uint8_t kRcpAttributes[] = {0x07};

constexpr dorv_rmf::RMClassDef classDef(const char *name, const RMPersAttrDefs *classAttrs = kClassAttrs,
                                        uint32_t classAttrCount = 1) {
  return dorv_rmf::RMClassDef{name,    0x01, kInvalidAtDefine, kRequiredAtDefine, kRcpAttributes, classAttrs,
                              classAttrCount, kResourceAttrs, 3, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0};
}

zv_value_t u32(uint32_t v) {
  zv_value_t value{};
  value.u32 = v;
  return value;
}

zv_value_t text(char *v) {
  zv_value_t value{};
  value.text = v;
  return value;
}

// The control class's settings, one class row; the attribute id is the row number.
char DefPublisher[] = "WQT";
const zv_value_t DefVariety = u32(1), DefTimeOut = u32(60), DefRetryCount = u32(3), DefAutomation = u32(1),
                 DefResourceRestartTimeOut = u32(5), DefEnablePublisher = text(DefPublisher);
const dorv_rmf::RMSdElementDef kActiveVersionElements[] = {{ZV_CHAR_PTR, "V_R_M_F"}, {ZV_CHAR_PTR, "TimeStamp"}};
const dorv_rmf::RMSdDef ActiveVersion_sd_pc = {2, kActiveVersionElements};
const RMPersAttrDefs kControlClassAttrs[] = {
    {"Variety", ZV_UINT32, nullptr, &DefVariety, 1, 0x20, 2},
    {"TimeOut", ZV_UINT32, nullptr, &DefTimeOut, 1, 0x01, 2},
    {"RetryCount", ZV_UINT32, nullptr, &DefRetryCount, 1, 0x01, 2},
    {"Automation", ZV_UINT32, nullptr, &DefAutomation, 1, 0x01, 2},
    {"ExcludedNodes", ZV_RSRC_HANDLE_PTR_ARRAY, nullptr, nullptr, 0, 0x01, 2},
    {"ResourceRestartTimeOut", ZV_UINT32, nullptr, &DefResourceRestartTimeOut, 1, 0x01, 2},
    {"ActiveVersion", ZV_SD_PTR, &ActiveVersion_sd_pc, nullptr, 0, 0x21, 4},
    {"EnablePublisher", ZV_CHAR_PTR, nullptr, &DefEnablePublisher, 1, 0x01, 2},
};

}  // namespace

const dorv_rmf::RMClassDef TOLVAControlClassDef =
    classDef("VEK.TOLVAControl", kControlClassAttrs, sizeof kControlClassAttrs / sizeof kControlClassAttrs[0]);
const dorv_rmf::RMClassDef resourceGroupClassDef = classDef("VEK.ResourceGroup");
const dorv_rmf::RMClassDef managedResourceClassDef = classDef("VEK.ManagedResource");
const dorv_rmf::RMClassDef managedRelationshipClassDef = classDef("VEK.ManagedRelationship");
const dorv_rmf::RMClassDef equivalencyClassDef = classDef("VEK.Equivalency");

const dorv_rmf2v::RMVerUpdObject cluster_objects[num_cluster_objects] = {
    {dorv_rmf2v::RM_VERUPD_CLASS, REG_TOLVA_CONTROL, &TOLVAControlClassDef},
    {dorv_rmf2v::RM_VERUPD_CLASS, REG_RESOURCE_GROUP, &resourceGroupClassDef},
    {dorv_rmf2v::RM_VERUPD_CLASS, REG_MANAGED_RESOURCE, &managedResourceClassDef},
    {dorv_rmf2v::RM_VERUPD_CLASS, REG_MANAGED_RELATIONSHIP, &managedRelationshipClassDef},
    {dorv_rmf2v::RM_VERUPD_CLASS, REG_EQUIVALENCY, &equivalencyClassDef},
};
