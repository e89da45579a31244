#pragma once
// Select expressions over the columns of a registry table: attribute names bind to columns
// (and fields of structured columns), values come from the cells of one row.
#include <vector>

#include "platform/registry/select/AttributeSource.h"
#include "platform/registry/store/Cell.h"
#include "platform/registry/store/ColumnDef.h"
#include "platform/registry/store/RMTable.h"

namespace dorv_registry {

class TableSelectCatalog : public dorv_select::AttributeCatalog {
 public:
  explicit TableSelectCatalog(const std::vector<ColumnDef> &columns) : columns_(columns) {}
  std::optional<dorv_select::AttributeBinding> bind(const dorv_select::AttributeRef &ref,
                                                    std::string &why) const override;

  // The columns the bound attributes read, in slot order of first use.
  const std::vector<int> &used_columns() const { return used_; }

  struct Slot {
    int scan_position;  // index into the cells of a row read with used_columns()
    int field;          // element of structured data, or -1 for the whole column
  };
  const std::vector<Slot> &slots() const { return slots_; }

 private:
  const std::vector<ColumnDef> &columns_;
  mutable std::vector<int> used_;
  mutable std::vector<Slot> slots_;
};

class TableRowValues : public dorv_select::AttributeValues {
 public:
  TableRowValues(const std::vector<ColumnDef> &columns, const TableSelectCatalog &catalog)
      : columns_(columns), catalog_(catalog) {}
  void set_row(const ScanRow *row) { row_ = row; }
  dorv_select::Value value(int slot) const override;

 private:
  const std::vector<ColumnDef> &columns_;
  const TableSelectCatalog &catalog_;
  const ScanRow *row_ = nullptr;
};

}  // namespace dorv_registry
