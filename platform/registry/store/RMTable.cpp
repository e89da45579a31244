/*
 * Implements the operations shared by stored tables and select results on top of the virtual
 * cells, scan and rows. Reads turn cells into values by the column's data type. Writes and key
 * lookups first go through storedTable, which refuses a select result, and the writes then run
 * inside a transaction of the table's store. A select copies the matching cells into a new table
 * that the tree takes over.
 */
#include "platform/registry/store/RMTable.h"

#include <memory>
#include <mutex>

#include "platform/registry/select/SelectExpression.h"
#include "platform/registry/store/RMTree.h"
#include "platform/registry/store/RegistryError.h"
#include "platform/registry/store/ValueCodec.h"
#include "platform/registry/store/internal/ResultTable.h"
#include "platform/registry/store/internal/StoredTable.h"
#include "platform/registry/store/internal/TableSelect.h"

namespace dorv_rmf {

using dorv_registry::Cell;
using dorv_registry::OwnedValue;
using dorv_registry::RegistryError;

RMTable::RMTable(RMTree &tree, std::string path, std::vector<dorv_registry::ColumnDef> columns)
    : tree_(tree), path_(std::move(path)), columns_(std::move(columns)) {}

RMTable::~RMTable() = default;

// The names in the snapshot point into this table's columns_, so it must not be used after the
// table is closed. Both allocations stay in unique_ptrs until the end, so nothing leaks if rows()
// throws.
RMTableMetadata *RMTable::getMetadata() {
  auto metadata = std::make_unique<RMTableMetadata>();
  auto columns = std::make_unique<RMColumnMetadata[]>(columns_.size());
  for (size_t i = 0; i < columns_.size(); ++i) columns[i] = {columns_[i].name.c_str(), columns_[i].type};
  metadata->columnCount = static_cast<uint32_t>(columns_.size());
  metadata->rowCount = rows();
  metadata->pColumns = columns.release();
  return metadata.release();
}

void RMTable::freeMetadata(RMTableMetadata *metadata) {
  if (!metadata) return;
  delete[] metadata->pColumns;
  delete metadata;
}

uint32_t RMTable::getRowCount() { return rows(); }

StoredTable &RMTable::storedTable() {
  StoredTable *table = stored();
  if (!table) throw RegistryError("\"" + path_ + "\" is the result of a select: it cannot be changed or searched by key");
  return *table;
}

// Decodes every cell before storing the first result, so a cell that fails to decode leaves all of
// the caller's values untouched. release then hands each value over to the caller.
void RMTable::readCells(uint32_t row, const std::vector<int> &columns, zv_value_t *const *out) {
  const std::vector<Cell> found = cells(row, columns);
  std::vector<std::unique_ptr<OwnedValue>> decoded;
  for (size_t i = 0; i < columns.size(); ++i) {
    const zv_data_type_t type = columns_[columns[i]].type;
    decoded.push_back(std::make_unique<OwnedValue>(type, dorv_registry::from_cell(type, found[i])));
  }
  for (size_t i = 0; i < columns.size(); ++i) *out[i] = decoded[i]->release();
}

void RMTable::readNamed(uint32_t row, uint32_t count, const std::vector<const char *> &names,
                        const std::vector<zv_value_t *> &values) {
  // The count is given separately from the pairs and must agree with them: a count of 3 with two
  // name and value pairs throws.
  if (count != names.size())
    throw RegistryError("table \"" + path_ + "\": " + std::to_string(count) + " fields asked for, " +
                        std::to_string(names.size()) + " given");
  std::vector<int> columns;
  for (size_t i = 0; i < names.size(); ++i) {
    const int c = names[i] ? dorv_registry::column_index(columns_, names[i]) : -1;
    if (c < 0 || !values[i])
      throw RegistryError("table \"" + path_ + "\" has no attribute \"" + (names[i] ? names[i] : "") + "\"");
    columns.push_back(c);
  }
  readCells(row, columns, values.data());
}

void RMTable::getFieldsByIndex(uint32_t row, rm_attribute_value_t *values, uint32_t count) {
  std::vector<int> columns;
  std::vector<zv_value_t *> out;
  for (uint32_t i = 0; i < count; ++i) {
    if (values[i].attribute_id < 0 || static_cast<size_t>(values[i].attribute_id) >= columns_.size())
      throw RegistryError("table \"" + path_ + "\" has no attribute " + std::to_string(values[i].attribute_id));
    columns.push_back(values[i].attribute_id);
    out.push_back(&values[i].value);
  }
  readCells(row, columns, out.data());
  // The data types are filled in only after the read has succeeded, so a failed call changes
  // nothing in values.
  for (uint32_t i = 0; i < count; ++i) values[i].data_type = columns_[columns[i]].type;
}

void RMTable::setFieldsByIndex(uint32_t row, const rm_attribute_value_t *values, uint32_t count) {
  StoredTable &table = storedTable();
  const StoredTable::ColumnCells cells = table.to_cells(values, count);
  table.store().in_transaction([&] {
    // Rows are changed by key, so the row number is first translated by reading its key cell.
    // Doing this inside the transaction keeps the lookup and the write together. this-> is needed
    // because the local cells hides the method.
    const Cell key_cell = this->cells(row, {table.info().key_column}).front();
    table.change_row(table.key_of(key_cell), cells);
  });
}

// Turns a caller's key into the form the stored table searches by. The type is compared first
// because to_cell interprets the key by keyType, and a key of another type could not match the
// column's cells properly.
std::string RMTable::lookupKey(zv_value_t key, zv_data_type_t keyType) {
  StoredTable &table = storedTable();
  const auto &key_column = columns_[table.info().key_column];
  if (keyType != key_column.type)
    throw RegistryError("table \"" + path_ + "\": the key \"" + key_column.name + "\" is of type " +
                        std::to_string(key_column.type) + ", not " + std::to_string(keyType));
  return table.key_of(dorv_registry::to_cell(keyType, key));
}

bool RMTable::getFieldsByKey(zv_value_t key, zv_data_type_t keyType, rm_attribute_value_t *values, uint32_t count) {
  StoredTable &table = storedTable();
  std::lock_guard lock(table.store().mutex());
  // The lock taken above is held until the return, covering both the lookup and the decoding. A
  // missing row returns false before the attribute ids are checked, so a bad id throws only when
  // the row exists.
  const auto row = table.row_by_key(lookupKey(key, keyType));
  if (!row) return false;
  std::vector<std::unique_ptr<OwnedValue>> decoded;
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t id = values[i].attribute_id;
    if (id < 0 || static_cast<size_t>(id) >= columns_.size())
      throw RegistryError("table \"" + path_ + "\" has no attribute " + std::to_string(id));
    // The row holds all columns in definition order, so the attribute id indexes it directly. As
    // in readCells, nothing reaches the caller until every value is decoded.
    decoded.push_back(std::make_unique<OwnedValue>(columns_[id].type, dorv_registry::from_cell(columns_[id].type, (*row)[id])));
  }
  for (uint32_t i = 0; i < count; ++i) {
    values[i].data_type = decoded[i]->type;
    values[i].value = decoded[i]->release();
  }
  return true;
}

// Resolves the names, compiles the select string, then scans once and keeps the matching rows. The
// result holds copied cells, so later changes to this table do not show in it.
RMTable *RMTable::select(const char *const *names, uint32_t count, const char *selectString) {
  std::vector<int> output;
  std::vector<dorv_registry::ColumnDef> output_columns;
  for (uint32_t i = 0; i < count; ++i) {
    const int c = names[i] ? dorv_registry::column_index(columns_, names[i]) : -1;
    if (c < 0) throw RegistryError("table \"" + path_ + "\" has no attribute \"" + (names[i] ? names[i] : "") + "\"");
    output.push_back(c);
    output_columns.push_back(columns_[c]);
  }
  dorv_registry::TableSelectCatalog catalog(columns_);
  const auto expression = dorv_select::SelectExpression::compile(selectString ? selectString : "", catalog);
  // Ask for the used columns only after compile, which is given the catalog to resolve the
  // string's names. They come first in the scan and the output columns follow. If the string uses
  // column 2 and the caller names columns 0 and 2, the scan list is 2, 0, 2 and the output starts
  // at position 1; the repeat is harmless because cells are read by position.
  std::vector<int> scanned = catalog.used_columns();
  const size_t first_output = scanned.size();
  scanned.insert(scanned.end(), output.begin(), output.end());

  dorv_registry::TableRowValues row_values(columns_, catalog);
  std::vector<std::vector<Cell>> rows;
  scan(scanned, [&](const ScanRow &row) {
    row_values.set_row(&row);
    // Output cells are read only after the row has matched, which spares reading them for rejected
    // rows.
    if (!expression.matches(row_values)) return;
    std::vector<Cell> &out = rows.emplace_back();
    for (size_t i = first_output; i < scanned.size(); ++i) out.push_back(row.at(i));
  });
  return tree_.adoptResult(std::make_unique<ResultTable>(tree_, path_, std::move(output_columns), std::move(rows)));
}

void RMTable::addRow(const rm_attribute_value_t *values, uint32_t count) {
  StoredTable &table = storedTable();
  // The values are converted before the transaction starts, so one that cannot be converted fails
  // without opening it.
  const StoredTable::ColumnCells cells = table.to_cells(values, count);
  table.store().in_transaction([&] {
    // insert_row reports a key already present by returning false; throwing inside the callback
    // makes the transaction end in an error rather than complete normally.
    if (!table.insert_row(cells)) throw RegistryError("table \"" + path_ + "\" has a row with this key already");
  });
}

bool RMTable::changeRowByKey(zv_value_t key, zv_data_type_t keyType, const rm_attribute_value_t *values,
                             uint32_t count) {
  StoredTable &table = storedTable();
  const StoredTable::ColumnCells cells = table.to_cells(values, count);
  // A key of the wrong type throws, while false is passed on from change_row as the result.
  return table.store().in_transaction([&] { return table.change_row(lookupKey(key, keyType), cells); });
}

bool RMTable::deleteRowByKey(zv_value_t key, zv_data_type_t keyType) {
  StoredTable &table = storedTable();
  return table.store().in_transaction([&] { return table.delete_row(lookupKey(key, keyType)); });
}

}  // namespace dorv_rmf
