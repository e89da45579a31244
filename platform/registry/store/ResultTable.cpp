#include "platform/registry/store/ResultTable.h"

namespace dorv_rmf {

using dorv_registry::Cell;

ResultTable::ResultTable(RMTree &tree, std::string path, std::vector<dorv_registry::ColumnDef> columns,
                         std::vector<std::vector<Cell>> rows)
    : RMTable(tree, std::move(path), std::move(columns)), rows_(std::move(rows)) {}

std::vector<Cell> ResultTable::cells(uint32_t row, const std::vector<int> &columns) {
  std::vector<Cell> out;
  out.reserve(columns.size());
  for (int c : columns) out.push_back(rows_[row][c]);
  return out;
}

void ResultTable::scan(const std::vector<int> &columns, const RowVisitor &visit) {
  for (uint32_t r = 0; r < rows_.size(); ++r) {
    std::vector<Cell> row = cells(r, columns);
    visit(row);
  }
}

}  // namespace dorv_rmf
