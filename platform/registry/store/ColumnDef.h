#pragma once
// What the registry knows of one column of a table: the attribute's name and data type and,
// for structured data, the names and types of its elements.
#include <string>
#include <utility>
#include <vector>

#include "platform/base/Values.h"
#include "platform/registry/store/RMClassDef.h"

namespace dorv_registry {

struct ColumnDef {
  std::string name;
  zv_data_type_t type = ZV_UNKNOWN;
  std::vector<std::pair<std::string, zv_data_type_t>> fields;  // structured data elements

  bool operator==(const ColumnDef &other) const = default;
};

// Columns from attribute definitions, in definition order (the attribute id is the
// column's index). Throws RegistryError for a definition without name or storable type.
std::vector<ColumnDef> columns_of(const dorv_rmf::RMPersAttrDefs *defs, uint32_t count);

// Index of the named column, or -1.
int column_index(const std::vector<ColumnDef> &columns, const std::string &name);

}  // namespace dorv_registry
