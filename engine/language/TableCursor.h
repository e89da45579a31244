#pragma once

#include <cstddef>

#include "engine/language/TableLayout.h"
#include "engine/language/Translate.h"

namespace ZelDataVector {

// Steps through the rows of a checked table sub-vector, reading its words in the vector's
// order; the sub-vector is not changed.
class TableCursor {
 public:
  TableCursor(const unsigned char *sub, const TableLayout &layout, bool swapped)
      : iv_pSub(sub), iv_layout(layout), iv_fSwapped(swapped), iv_uRowOffset(layout.rowsOffset) {}

  const TableLayout &getLayout() const { return iv_layout; }
  Word getFixedColumnId(Word column) const { return descriptorWord(iv_layout.descriptor.fixedColumnOffset(column)); }
  Word getFixedQualifier(Word column) const {
    return descriptorWord(iv_layout.descriptor.fixedColumnOffset(column) + 4);
  }
  Word getBlockColumnId(Word column) const { return descriptorWord(iv_layout.descriptor.blockColumnOffset(column)); }

  bool isValidRow() const { return iv_uRow < iv_layout.descriptor.uRowWord; }
  Word getRowNumber() const { return iv_uRow; }
  void setToFirstRow() {
    iv_uRow = 0;
    iv_uRowOffset = iv_layout.rowsOffset;
  }
  // Stands on the row of that number whose first word is at `offset`.
  void setRow(Word row, std::size_t offset) {
    iv_uRow = row;
    iv_uRowOffset = offset;
  }
  std::size_t getRowOffset() const { return iv_uRowOffset; }
  void setToNextRow() {
    iv_uRowOffset += rowSize();
    ++iv_uRow;
  }

  Word getFixed(Word column) const { return word(iv_uRowOffset + std::size_t{column} * 4); }
  Word getBlockCount() const {
    return iv_layout.descriptor.uBlockCount ? word(iv_uRowOffset + fixedSize()) : 0;
  }
  Word getBlock(Word block, Word column) const {
    return word(iv_uRowOffset + fixedSize() + 4 +
                (std::size_t{block} * iv_layout.descriptor.uBlockCount + column) * 4);
  }

 private:
  std::size_t fixedSize() const { return std::size_t{iv_layout.descriptor.uFixedCount} * 4; }
  std::size_t rowSize() const {
    if (iv_layout.descriptor.uBlockCount == 0) return fixedSize();
    return fixedSize() + 4 + std::size_t{getBlockCount()} * iv_layout.descriptor.uBlockCount * 4;
  }
  Word word(std::size_t offset) const { return loadWord(iv_pSub + offset, iv_fSwapped); }
  Word descriptorWord(std::size_t offset) const { return word(iv_layout.descriptorOffset + offset); }

  const unsigned char *iv_pSub;
  TableLayout iv_layout;  // a copy: a cursor is cheap to make and needs no owner
  bool iv_fSwapped;
  Word iv_uRow = 0;
  std::size_t iv_uRowOffset;
};

}  // namespace ZelDataVector
