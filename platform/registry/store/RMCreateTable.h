#pragma once
// Opening the tables of a resource class, created when absent:
//   RMCreateClassTable(tree, "/VEK/ResourceGroup/Class", persClassAttrs, count, "Variety")
//   RMCreateResourceTable(tree, "/VEK/ResourceGroup/Resources", persResAttrs, count,
//                         "ResourceHandle", 0, 1)
// The columns follow the attribute definitions in order (attribute id = column); a stored
// table that lacks attributes a newer definition adds gets them as new columns. A class
// table has exactly one row, row 0, which starts with the attributes' defaults. Close the
// table through the tree (RMTree::closeTable). Throws dorv_registry::RegistryError.
#include <cstdint>
#include <string>

#include "platform/registry/store/RMClassDef.h"
#include "platform/registry/store/RMTable.h"
#include "platform/registry/store/RMTree.h"

namespace dorv_rmf {

RMTable *RMCreateClassTable(RMTree *tree, const char *path, const RMPersAttrDefs *defs, uint32_t count,
                            const char *keyColumn);

// `shared` is accepted for the callers' sake and has no effect: every table of the node's
// registry is shared by the node's resource managers. With `create` 0 a missing table is
// an error.
RMTable *RMCreateResourceTable(RMTree *tree, const char *path, const RMPersAttrDefs *defs, uint32_t count,
                               const char *keyColumn, uint32_t shared, uint32_t create);

// The table paths of a class: "/" and the class name with its dots as slashes, then
// "/Class" or "/Resources" ("VEK.ResourceGroup" -> "/VEK/ResourceGroup/Resources").
std::string RMClassTablePath(const char *className);
std::string RMResourceTablePath(const char *className);

}  // namespace dorv_rmf
