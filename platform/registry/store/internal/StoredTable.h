#pragma once
// A table kept in the registry database. Besides the RMTable operations it offers the cell
// level row operations that versioned updates apply; for those the caller holds the
// store's lock and, for writes, a transaction of the store.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry/store/RMTable.h"
#include "platform/registry/store/RegistryStore.h"

namespace dorv_rmf {

class StoredTable : public RMTable {
 public:
  StoredTable(RMTree &tree, dorv_registry::TableInfo info);

  const dorv_registry::TableInfo &info() const { return info_; }
  dorv_registry::RegistryStore &store();

  using Cells = std::vector<dorv_registry::Cell>;
  using ColumnCells = std::vector<std::pair<int, dorv_registry::Cell>>;  // column, value

  // The lookup key of a row from its key column's cell.
  std::string key_of(const dorv_registry::Cell &key_cell) const;
  // All columns of the row with this key, or nothing.
  std::optional<Cells> row_by_key(const std::string &key);
  // Every row with its key, in row order.
  std::vector<std::pair<std::string, Cells>> all_rows();
  // A new row: the given columns, the defaults elsewhere. False when the key is there already.
  bool insert_row(const ColumnCells &values);
  // Changes the given columns of the row with this key (of row 0 for a class table, whose
  // key is ignored). False when there is no such row.
  bool change_row(const std::string &key, const ColumnCells &values);
  bool delete_row(const std::string &key);
  void delete_all_rows();

  // Checks ids and data types of values for this table; throws RegistryError.
  ColumnCells to_cells(const rm_attribute_value_t *values, uint32_t count) const;

 protected:
  std::vector<dorv_registry::Cell> cells(uint32_t row, const std::vector<int> &columns) override;
  void scan(const std::vector<int> &columns, const RowVisitor &visit) override;
  uint32_t rows() override;
  StoredTable *stored() override { return this; }

 private:
  const std::vector<int64_t> &rowids();
  std::string column_list(const std::vector<int> &columns) const;

  dorv_registry::TableInfo info_;
  std::vector<int64_t> rowids_;  // row number to SQLite row id, valid while the stamp holds
  uint64_t rowids_stamp_ = ~0ull;
};

}  // namespace dorv_rmf
