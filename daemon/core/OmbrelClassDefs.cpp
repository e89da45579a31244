/*
 * Defines the registry layout of the daemon's five classes and lists them as the objects of the
 * cluster registry. The classes share one set of column tables and flag bytes, so an edit to a
 * table changes them all; only the name differs.
 */
#include "daemon/core/OmbrelClassDefs.h"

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
// Bit n stands for column n of kResourceAttrs, so 0x01 marks the first column and 0x02 the second.
// Reordering the columns means changing these bytes too.
const uint8_t kInvalidAtDefine[] = {0x01};  // ResourceHandle
const uint8_t kRequiredAtDefine[] = {0x02};  // Name
const uint8_t kRcpAttributes[] = {0x07};

// The 1 and the 3 are the lengths of kClassAttrs and kResourceAttrs, and have to follow when a
// column is added.
constexpr dorv_rmf::RMClassDef classDef(const char *name) {
  return dorv_rmf::RMClassDef{name,    0x01, kInvalidAtDefine, kRequiredAtDefine, kRcpAttributes, kClassAttrs, 1,
                              kResourceAttrs, 3,  nullptr,          0,                 nullptr,        0,           nullptr,
                              0,       nullptr, 0};
}

}  // namespace

const dorv_rmf::RMClassDef TOLVAControlClassDef = classDef("VEK.TOLVAControl");
const dorv_rmf::RMClassDef resourceGroupClassDef = classDef("VEK.ResourceGroup");
const dorv_rmf::RMClassDef managedResourceClassDef = classDef("VEK.ManagedResource");
const dorv_rmf::RMClassDef managedRelationshipClassDef = classDef("VEK.ManagedRelationship");
const dorv_rmf::RMClassDef equivalencyClassDef = classDef("VEK.Equivalency");

// Ties each registry id to its definition. Keep the rows in step with num_cluster_objects: too few
// would leave zeroed entries at the end.
const dorv_rmf2v::RMVerUpdObject cluster_objects[num_cluster_objects] = {
    {dorv_rmf2v::RM_VERUPD_CLASS, REG_TOLVA_CONTROL, &TOLVAControlClassDef},
    {dorv_rmf2v::RM_VERUPD_CLASS, REG_RESOURCE_GROUP, &resourceGroupClassDef},
    {dorv_rmf2v::RM_VERUPD_CLASS, REG_MANAGED_RESOURCE, &managedResourceClassDef},
    {dorv_rmf2v::RM_VERUPD_CLASS, REG_MANAGED_RELATIONSHIP, &managedRelationshipClassDef},
    {dorv_rmf2v::RM_VERUPD_CLASS, REG_EQUIVALENCY, &equivalencyClassDef},
};
