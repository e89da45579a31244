/*
 * Serves a fixed list of rows from memory through the cells and scan calls that StoredTable
 * answers from the database.
 */
#include "platform/registry/store/internal/ResultTable.h"

namespace dorv_rmf {

using dorv_registry::Cell;

ResultTable::ResultTable(RMTree &tree, std::string path, std::vector<dorv_registry::ColumnDef> columns,
                         std::vector<std::vector<Cell>> rows)
    : RMTable(tree, std::move(path), std::move(columns)), rows_(std::move(rows)) {}

// The row number must be below the row count and the columns valid for the row, as neither is
// tested here.
std::vector<Cell> ResultTable::cells(uint32_t row, const std::vector<int> &columns) {
  std::vector<Cell> out;
  out.reserve(columns.size());
  for (int c : columns) out.push_back(rows_[row][c]);
  return out;
}

void ResultTable::scan(const std::vector<int> &columns, const RowVisitor &visit) {
  struct Row : ScanRow {
    const std::vector<Cell> *cells = nullptr;
    const std::vector<int> *columns = nullptr;
    Cell at(size_t position) const override { return (*cells)[(*columns)[position]]; }
  } row;
  // Row points at the caller's columns and the current cells without copying them, so it must not
  // be kept after visit returns.
  row.columns = &columns;
  for (const std::vector<Cell> &cells : rows_) {
    row.cells = &cells;
    visit(row);
  }
}

}  // namespace dorv_rmf
