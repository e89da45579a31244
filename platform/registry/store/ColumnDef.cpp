/*
 * Builds the registry's own column list from a class's static attribute definitions and looks
 * columns up by name. The names are copied into strings, so the list does not depend on the
 * definitions afterwards.
 */
#include "platform/registry/store/ColumnDef.h"

#include "platform/registry/store/RegistryError.h"
#include "platform/registry/store/ValueCodec.h"

namespace dorv_registry {

std::vector<ColumnDef> columns_of(const dorv_rmf::RMPersAttrDefs *defs, uint32_t count) {
  std::vector<ColumnDef> columns;
  for (uint32_t i = 0; i < count; ++i) {
    const dorv_rmf::RMPersAttrDefs &d = defs[i];
    if (!d.pName || !*d.pName) throw RegistryError("attribute " + std::to_string(i) + " has no name");
    if (!storable(d.dataType))
      throw RegistryError("attribute \"" + std::string(d.pName) + "\" has a data type that cannot be stored");
    // Lookup by name returns the first match, so a second column of the same name could never be
    // reached.
    if (column_index(columns, d.pName) >= 0)
      throw RegistryError("attribute \"" + std::string(d.pName) + "\" is defined twice");
    ColumnDef c{d.pName, d.dataType, {}};
    if (d.pSdDef) {
      for (uint32_t f = 0; f < d.pSdDef->count; ++f) {
        const dorv_rmf::RMSdElementDef &e = d.pSdDef->pElements[f];
        // An element without a name is kept under an empty one, so the later elements keep their
        // positions.
        c.fields.emplace_back(e.pName ? e.pName : "", e.dataType);
      }
    }
    columns.push_back(std::move(c));
  }
  return columns;
}

int column_index(const std::vector<ColumnDef> &columns, const std::string &name) {
  for (size_t i = 0; i < columns.size(); ++i)
    if (columns[i].name == name) return static_cast<int>(i);
  return -1;
}

}  // namespace dorv_registry
