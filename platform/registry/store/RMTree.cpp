/*
 * Opens registry tables over one database and hands each caller a pointer that goes back through
 * closeTable. Stored tables sit in open_, one object per path with a user count, while result
 * tables sit in results_ with a single owner. Both maps and the mount count change under the
 * store's mutex, and neither mounting nor unmounting touches the open tables.
 */
#include "platform/registry/store/RMTree.h"

#include <cstdlib>
#include <mutex>
#include <new>

#include "platform/base/NodePath.h"
#include "platform/registry/store/RegistryError.h"
#include "platform/registry/store/ValueCodec.h"
#include "platform/registry/store/internal/StoredTable.h"

namespace dorv_rmf {

using dorv_registry::Cell;
using dorv_registry::RegistryError;

namespace {

// The value a new row starts with in a column: its defaults, or none.
Cell default_cell(const RMPersAttrDefs &d) {
  if (!d.pDefaultValue || d.numDefaults == 0) return Cell{};
  const zv_data_type_info_t *info = cu_data_type_info_1(d.dataType);
  // A scalar column, or a type without type info, takes the first default and ignores the rest.
  if (!info || !(info->properties & ZV_DTP_ARRAY)) return dorv_registry::to_cell(d.dataType, d.pDefaultValue[0]);
  // The defaults of an array are its elements; they stay the definition's own.
  zv_array_t *array = cu_new_array_1(d.numDefaults);
  if (!array) throw std::bad_alloc();
  for (uint32_t i = 0; i < d.numDefaults; ++i) array->elements[i] = d.pDefaultValue[i];
  zv_value_t v = dorv_registry::NO_VALUE;
  v.array = array;
  Cell cell;
  try {
    cell = dorv_registry::to_cell(d.dataType, v);
  } catch (...) {
    std::free(array);
    throw;
  }
  std::free(array);
  return cell;
}

}  // namespace

RMTree::RMTree() : RMTree(dorv_base::node_path(DATABASE_PATH)) {}

RMTree::RMTree(std::string databaseFile) : store_(std::move(databaseFile)) {}

RMTree::~RMTree() = default;

void RMTree::mountTree() {
  std::lock_guard lock(store_.mutex());
  // Opened before the count goes up, so a throw here leaves mounts_ as it was.
  store_.db();
  ++mounts_;
}

void RMTree::unmountTree() {
  std::lock_guard lock(store_.mutex());
  if (mounts_ > 0) --mounts_;
}

StoredTable *RMTree::openTable(const std::string &path, dorv_registry::TableKind kind, const RMPersAttrDefs *defs,
                               uint32_t count, const char *keyColumn, bool create) {
  const std::vector<dorv_registry::ColumnDef> columns = dorv_registry::columns_of(defs, count);
  std::vector<Cell> defaults;
  for (uint32_t i = 0; i < count; ++i) defaults.push_back(default_cell(defs[i]));
  std::lock_guard lock(store_.mutex());
  Open &open = open_[path];
  // For a path already open, only the kind is compared; the new caller's columns, defaults and
  // create flag have no effect.
  if (!open.table) {
    try {
      open.table = std::make_unique<StoredTable>(
          *this, store_.open_table(path, kind, columns, defaults, keyColumn ? keyColumn : "", create));
    } catch (...) {
      // operator[] has already added an entry, and one without a table must not stay behind.
      open_.erase(path);
      throw;
    }
  } else if (open.table->info().kind != kind) {
    throw RegistryError("table \"" + path + "\" is open as another kind of table");
  }
  ++open.users;
  return open.table.get();
}

RMTable *RMTree::adoptResult(std::unique_ptr<RMTable> result) {
  std::lock_guard lock(store_.mutex());
  RMTable *table = result.get();
  results_.emplace(table, std::move(result));
  return table;
}

void RMTree::closeTable(RMTable *table) {
  if (!table) return;
  std::lock_guard lock(store_.mutex());
  if (results_.erase(table)) return;
  const auto it = open_.find(table->getPath());
  if (it == open_.end() || it->second.table.get() != table)
    throw RegistryError("closeTable: the table is not open in this tree");
  // After two opens of a path, the first close takes users from 2 to 1 and the second destroys the
  // table.
  if (--it->second.users == 0) open_.erase(it);
}

}  // namespace dorv_rmf
