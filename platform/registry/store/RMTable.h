#pragma once
// A registry table as resource managers use it: a class table (one row, row 0, the
// persistent class attributes as columns) or a resource table (one row per resource, keyed
// by its handle, the persistent resource attributes as columns), or the result of a
// `select` on one. Attribute ids are column indexes, in the order of the attribute
// definitions the table was opened with. Rows are numbered from 0 in the order they were
// added.
//
// Values handed out are new copies the caller frees (cu_free_value_1 or
// cu_free_attribute_values_1); values handed in are copied. Failures (unknown column, wrong
// data type, row out of range, database failure) throw dorv_registry::RegistryError;
// a malformed select string throws dorv_select::SelectError, naming the position.
//
// Tables are opened with RMCreateClassTable and RMCreateResourceTable and closed through
// their tree (RMTree::closeTable); every operation is safe from several threads.
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/base/Values.h"
#include "platform/registry/store/Cell.h"
#include "platform/registry/store/ColumnDef.h"

namespace dorv_registry {
class RegistryStore;

// One row of a table scan; its cells are read when asked for, by position among the
// scanned columns.
class ScanRow {
 public:
  virtual Cell at(size_t position) const = 0;

 protected:
  ~ScanRow() = default;
};
}  // namespace dorv_registry

namespace dorv_rmf {

class RMTree;
class StoredTable;

struct RMColumnMetadata {
  const char *pName;
  zv_data_type_t dataType;
};

// The first word is the column count, the second the row count.
struct RMTableMetadata {
  uint32_t columnCount;
  uint32_t rowCount;
  RMColumnMetadata *pColumns;
};

class RMTable {
 public:
  virtual ~RMTable();
  RMTable(const RMTable &) = delete;
  RMTable &operator=(const RMTable &) = delete;

  // A snapshot of the columns and the row count; free it with freeMetadata.
  RMTableMetadata *getMetadata();
  void freeMetadata(RMTableMetadata *metadata);

  // Reads named columns of a row: getFieldsByIndexV(row, 2, "ResourceHandle", &handle,
  // "Variety", &variety) with a zv_value_t* after each name; `count` is the number of pairs.
  template <typename... Pairs>
  void getFieldsByIndexV(uint32_t row, uint32_t count, Pairs... pairs) {
    static_assert(sizeof...(Pairs) % 2 == 0, "getFieldsByIndexV takes name and value pairs");
    std::vector<const char *> names;
    std::vector<zv_value_t *> values;
    collect(names, values, pairs...);
    readNamed(row, count, names, values);
  }

  // Reads the columns whose ids the values carry; fills in each value's data type.
  void getFieldsByIndex(uint32_t row, rm_attribute_value_t *values, uint32_t count);
  // Writes the columns whose ids the values carry (each value of its column's type).
  void setFieldsByIndex(uint32_t row, const rm_attribute_value_t *values, uint32_t count);

  // Reads the row whose key column holds `key` (of type `keyType`, ZV_RSRC_HANDLE_PTR for
  // resource tables; handles name the same resource by class id and words). False, with
  // the values untouched, when there is no such row.
  bool getFieldsByKey(zv_value_t key, zv_data_type_t keyType, rm_attribute_value_t *values, uint32_t count);

  // The rows that satisfy the select string (empty or null: every row), with the named
  // columns only, as a new table to close through the tree.
  RMTable *select(const char *const *names, uint32_t count, const char *selectString);

  // Row writes of resource tables outside versioned updates. addRow gives columns that the
  // values leave out their defaults and refuses a key that is there already.
  void addRow(const rm_attribute_value_t *values, uint32_t count);
  bool changeRowByKey(zv_value_t key, zv_data_type_t keyType, const rm_attribute_value_t *values, uint32_t count);
  bool deleteRowByKey(zv_value_t key, zv_data_type_t keyType);

  const std::string &getPath() const { return path_; }
  uint32_t getRowCount();
  const std::vector<dorv_registry::ColumnDef> &columns() const { return columns_; }

 protected:
  RMTable(RMTree &tree, std::string path, std::vector<dorv_registry::ColumnDef> columns);

  using ScanRow = dorv_registry::ScanRow;
  using RowVisitor = std::function<void(const ScanRow &row)>;

  // The cells of the given columns of a row, which must exist.
  virtual std::vector<dorv_registry::Cell> cells(uint32_t row, const std::vector<int> &columns) = 0;
  // Every row in order, with the given columns.
  virtual void scan(const std::vector<int> &columns, const RowVisitor &visit) = 0;
  virtual uint32_t rows() = 0;
  // The stored table behind this one, or null for a result table, which is read-only.
  virtual StoredTable *stored() { return nullptr; }

  RMTree &tree_;

 private:
  static void collect(std::vector<const char *> &, std::vector<zv_value_t *> &) {}
  template <typename... Rest>
  static void collect(std::vector<const char *> &names, std::vector<zv_value_t *> &values, const char *name,
                      zv_value_t *value, Rest... rest) {
    names.push_back(name);
    values.push_back(value);
    collect(names, values, rest...);
  }
  void readNamed(uint32_t row, uint32_t count, const std::vector<const char *> &names,
                 const std::vector<zv_value_t *> &values);
  void readCells(uint32_t row, const std::vector<int> &columns, zv_value_t *const *out);
  StoredTable &storedTable();
  std::string lookupKey(zv_value_t key, zv_data_type_t keyType);

  std::string path_;
  std::vector<dorv_registry::ColumnDef> columns_;
};

}  // namespace dorv_rmf
