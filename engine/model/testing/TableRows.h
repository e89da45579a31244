#pragma once
// The rows of a decoded vector's tables of one id, for comparing whole tables in tests:
// each row's fixed cells, then every block's cells; strings as their texts, numbers in
// decimal.
#include <string>
#include <vector>

#include "engine/language/TableCursor.h"
#include "engine/language/testing/DecodedVector.h"

namespace table_rows {

using Rows = std::vector<std::vector<std::string>>;

inline Rows of(const ZelDataVector::testing::Decoded &vector, ZelDataVector::Word tableId) {
  using ZelDataVector::Word;
  Rows rows;
  auto render = [&vector](Word columnId, Word value) {
    const bool isText = (columnId & 1) != 0;
    return isText ? vector.texts.at(value) : std::to_string(value);
  };
  for (const auto &table : vector.tables) {
    const ZelDataVector::TableLayout &layout = table.first;
    if (layout.descriptor.uTableId != tableId) continue;
    ZelDataVector::TableCursor row(table.second, layout, vector.frame.fTranslateWords);
    for (row.setToFirstRow(); row.isValidRow(); row.setToNextRow()) {
      std::vector<std::string> &cells = rows.emplace_back();
      for (Word fixed = 0; fixed < layout.descriptor.uFixedCount; ++fixed)
        cells.push_back(render(row.getFixedColumnId(fixed), row.getFixed(fixed)));
      const Word blocks = row.getBlockCount();
      for (Word block = 0; block < blocks; ++block)
        for (Word column = 0; column < layout.descriptor.uBlockCount; ++column)
          cells.push_back(render(row.getBlockColumnId(column), row.getBlock(block, column)));
    }
  }
  return rows;
}

}  // namespace table_rows
