/*
 * Reads and writes the rows of one rt_ table, by row number for readers and by key for updates. A
 * row number is a position in the rowids_ list, which is reread when the store's stamp has moved.
 * rows, cells and scan take the store's lock; the methods that look up or change a row by key do
 * not, so they belong inside RegistryStore::in_transaction. Changes to rows end in rows_changed,
 * which makes the cached list stale.
 */
#include "platform/registry/store/internal/StoredTable.h"

#include "platform/registry/store/RMTree.h"
#include "platform/registry/store/RegistryError.h"
#include "platform/registry/store/ValueCodec.h"

namespace dorv_rmf {

using dorv_registry::Cell;
using dorv_registry::RegistryError;
using dorv_registry::TableKind;

StoredTable::StoredTable(RMTree &tree, dorv_registry::TableInfo info)
    : RMTable(tree, info.path, info.columns), info_(std::move(info)) {}

dorv_registry::RegistryStore &StoredTable::store() { return tree_.store(); }

std::string StoredTable::key_of(const Cell &key_cell) const {
  return dorv_registry::key_bytes(info_.columns[info_.key_column].type, key_cell);
}

std::string StoredTable::column_list(const std::vector<int> &columns) const {
  // rowid always comes first, so the list is valid even without columns and requested column i is
  // result column i + 1. For {2, 0} the list is "rowid, c2, c0", with c2 at 1.
  std::string list = "rowid";
  for (int c : columns) list += ", c" + std::to_string(c);
  return list;
}

const std::vector<int64_t> &StoredTable::rowids() {
  // The caller must hold the store's lock, also for as long as it uses the returned reference,
  // since a later call may refill the list.
  const uint64_t now = store().stamp();
  if (now != rowids_stamp_) {
    rowids_.clear();
    auto q = store().db().prepare("SELECT rowid FROM " + info_.sql_name() + " ORDER BY rowid");
    while (q.step()) rowids_.push_back(q.column_int(0));
    rowids_stamp_ = now;
  }
  return rowids_;
}

uint32_t StoredTable::rows() {
  std::lock_guard lock(store().mutex());
  return static_cast<uint32_t>(rowids().size());
}

std::vector<Cell> StoredTable::cells(uint32_t row, const std::vector<int> &columns) {
  std::lock_guard lock(store().mutex());
  // With rowids 1, 4 and 7, row 1 is rowid 4. Once rowid 1 is deleted, the same number means rowid
  // 7, so row numbers do not outlast a change.
  const auto &ids = rowids();
  if (row >= ids.size())
    throw RegistryError("table \"" + info_.path + "\" has no row " + std::to_string(row) + " (it has " +
                        std::to_string(ids.size()) + ")");
  auto q = store().db().prepare("SELECT " + column_list(columns) + " FROM " + info_.sql_name() + " WHERE rowid = ?");
  q.bind(1, ids[row]);
  // The lock does not hold back other programs, which may delete the row between the reading of
  // the stamp and this query.
  if (!q.step()) throw RegistryError("table \"" + info_.path + "\": row " + std::to_string(row) + " vanished");
  std::vector<Cell> out;
  for (size_t i = 0; i < columns.size(); ++i) out.push_back(q.column(static_cast<int>(i) + 1));
  return out;
}

void StoredTable::scan(const std::vector<int> &columns, const RowVisitor &visit) {
  // Held during the visits as well. The mutex is recursive, so a visitor may use the store from
  // the same thread.
  std::lock_guard lock(store().mutex());
  auto q = store().db().prepare("SELECT " + column_list(columns) + " FROM " + info_.sql_name() + " ORDER BY rowid");
  struct Row : ScanRow {
    // Reads cells straight from the statement's current row, so a ScanRow is valid only until its
    // visit returns.
    explicit Row(const dorv_registry::SqliteStatement &s) : statement(s) {}
    const dorv_registry::SqliteStatement &statement;
    Cell at(size_t position) const override { return statement.column(static_cast<int>(position) + 1); }
  } row(q);
  while (q.step()) visit(row);
}

// For a class table the key is ignored and the first row is returned. The cells are indexed by
// attribute id, as all columns are asked for in order.
std::optional<StoredTable::Cells> StoredTable::row_by_key(const std::string &key) {
  std::vector<int> all(info_.columns.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
  auto q = store().db().prepare("SELECT " + column_list(all) + " FROM " + info_.sql_name() +
                                (info_.kind == TableKind::Class ? " ORDER BY rowid LIMIT 1" : " WHERE k = ?"));
  if (info_.kind == TableKind::Resource) q.bind(1, Cell::of_blob(key));
  if (!q.step()) return std::nullopt;
  Cells out;
  for (size_t i = 0; i < all.size(); ++i) out.push_back(q.column(static_cast<int>(i) + 1));
  return out;
}

std::vector<std::pair<std::string, StoredTable::Cells>> StoredTable::all_rows() {
  std::vector<int> all(info_.columns.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
  std::vector<std::pair<std::string, Cells>> out;
  scan(all, [&](const ScanRow &row) {
    Cells cells;
    for (size_t i = 0; i < all.size(); ++i) cells.push_back(row.at(i));
    // The key is computed before emplace_back moves the cells, because std::move itself moves
    // nothing.
    out.emplace_back(key_of(cells[info_.key_column]), std::move(cells));
  });
  return out;
}

bool StoredTable::insert_row(const ColumnCells &values) {
  // Starts from the defaults and lays the given values over them; if an attribute occurs twice,
  // the later value stays.
  Cells row = info_.defaults;
  for (const auto &[column, cell] : values) row[column] = cell;
  if (row[info_.key_column].kind == Cell::Kind::Null)
    throw RegistryError("table \"" + info_.path + "\": a new row needs its key \"" + info_.columns[info_.key_column].name + "\"");
  const std::string key = key_of(row[info_.key_column]);
  // A key already present is reported as false rather than as an error. On a class table that
  // holds its row this applies to any key.
  if (row_by_key(key)) return false;
  std::string sql = "INSERT INTO " + info_.sql_name() + "(k";
  std::string marks = "?";
  for (size_t i = 0; i < row.size(); ++i) {
    sql += ", c" + std::to_string(i);
    marks += ", ?";
  }
  auto insert = store().db().prepare(sql + ") VALUES(" + marks + ")");
  insert.bind(1, Cell::of_blob(key));
  // Parameter 1 is k, so c0 takes parameter 2 and c<i> takes i + 2.
  for (size_t i = 0; i < row.size(); ++i) insert.bind(static_cast<int>(i) + 2, row[i]);
  insert.run();
  store().rows_changed();
  return true;
}

bool StoredTable::change_row(const std::string &key, const ColumnCells &values) {
  const bool by_key = info_.kind == TableKind::Resource;
  for (const auto &[column, cell] : values)
    if (by_key && column == info_.key_column && key_of(cell) != key)
      throw RegistryError("table \"" + info_.path + "\": the key of a row cannot be changed");
  if (!row_by_key(key)) return false;
  // Without values the SET list would be empty and not valid SQL, so an existing row counts as
  // changed.
  if (values.empty()) return true;
  std::string sql = "UPDATE " + info_.sql_name() + " SET ";
  // Attributes 1 and 3 give "c1 = ?, c3 = ?"; the key then binds to parameter 3.
  for (size_t i = 0; i < values.size(); ++i) sql += (i ? ", c" : "c") + std::to_string(values[i].first) + " = ?";
  auto update = store().db().prepare(sql + (by_key ? " WHERE k = ?" : ""));
  int index = 1;
  for (const auto &[column, cell] : values) update.bind(index++, cell);
  if (by_key) update.bind(index, Cell::of_blob(key));
  update.run();
  store().rows_changed();
  return true;
}

bool StoredTable::delete_row(const std::string &key) {
  if (info_.kind == TableKind::Class) throw RegistryError("table \"" + info_.path + "\": the class row cannot be deleted");
  // run does not tell how many rows it deleted, so the row is looked up first to give the caller
  // its answer.
  if (!row_by_key(key)) return false;
  store().db().prepare("DELETE FROM " + info_.sql_name() + " WHERE k = ?").bind(1, Cell::of_blob(key)).run();
  store().rows_changed();
  return true;
}

void StoredTable::delete_all_rows() {
  // Applies to a class table too, unlike delete_row; open_table inserts a row of defaults again
  // when it finds none.
  store().db().exec("DELETE FROM " + info_.sql_name());
  store().rows_changed();
}

StoredTable::ColumnCells StoredTable::to_cells(const rm_attribute_value_t *values, uint32_t count) const {
  ColumnCells out;
  for (uint32_t i = 0; i < count; ++i) {
    const rm_attribute_value_t &v = values[i];
    // An attribute id is the index of its column. The sign is tested first because the cast would
    // turn a negative id into a huge one.
    if (v.attribute_id < 0 || static_cast<size_t>(v.attribute_id) >= info_.columns.size())
      throw RegistryError("table \"" + info_.path + "\" has no attribute " + std::to_string(v.attribute_id));
    const dorv_registry::ColumnDef &c = info_.columns[v.attribute_id];
    // Types must match exactly; even a 32-bit value for a 64-bit attribute is refused.
    if (v.data_type != c.type)
      throw RegistryError("table \"" + info_.path + "\": attribute \"" + c.name + "\" is of type " +
                          std::to_string(c.type) + ", not " + std::to_string(v.data_type));
    out.emplace_back(v.attribute_id, dorv_registry::to_cell(v.data_type, v.value));
  }
  return out;
}

}  // namespace dorv_rmf
