#pragma once

#include <cstddef>

#include "engine/language/DataVectorFormat.h"

namespace ZelDataVector {

// A checked table descriptor: its words in the reader's order and its size in bytes.
struct DescriptorLayout {
  Word uTableId = 0;
  Word uScopeId = 0;
  Word uRowWord = 0;  // rows; in an instruction operand bit 31 announces a filter array
  Word uFixedCount = 0;
  Word uBlockCount = 0;
  std::size_t size = 0;  // 24 + 8 F + 4 B, which the length word must give

  std::size_t fixedColumnOffset(Word column) const {
    return cv_descriptorFixedColumnsOffset + std::size_t{column} * 8;
  }
  std::size_t blockCountOffset() const { return fixedColumnOffset(uFixedCount); }
  std::size_t blockColumnOffset(Word column) const { return blockCountOffset() + 4 + std::size_t{column} * 4; }
};

// Checks the descriptor at `at`, of which `available` bytes lie inside its enclosing record.
DescriptorLayout readDescriptorLayout(const unsigned char *at, std::size_t available, bool swapped);

// A checked table or event table sub-vector; offsets count from the sub-vector start.
struct TableLayout {
  bool fEvent = false;
  Word uClusterId = 0;  // event tables: the cluster name's dictionary index
  std::size_t descriptorOffset = 0;
  DescriptorLayout descriptor;
  std::size_t rowsOffset = 0;
};

// Checks a table sub-vector: its descriptor, that all rows with their blocks lie inside it,
// and that every string cell names an entry of a dictionary of `dictionaryCount` entries
// (0: the vector has none). The sub-vector is left as it is.
TableLayout readTableLayout(const unsigned char *sub, Word length, Word type, bool swapped, Word dictionaryCount);

}  // namespace ZelDataVector
