#pragma once
// The rows a select found, held in memory with the columns it asked for.
#include <vector>

#include "platform/registry/store/RMTable.h"

namespace dorv_rmf {

class ResultTable : public RMTable {
 public:
  ResultTable(RMTree &tree, std::string path, std::vector<dorv_registry::ColumnDef> columns,
              std::vector<std::vector<dorv_registry::Cell>> rows);

 protected:
  std::vector<dorv_registry::Cell> cells(uint32_t row, const std::vector<int> &columns) override;
  void scan(const std::vector<int> &columns, const RowVisitor &visit) override;
  uint32_t rows() override { return static_cast<uint32_t>(rows_.size()); }

 private:
  std::vector<std::vector<dorv_registry::Cell>> rows_;
};

}  // namespace dorv_rmf
