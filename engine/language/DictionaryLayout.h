#pragma once

#include <cstddef>

#include "engine/language/DataVectorFormat.h"

namespace ZelDataVector {

// The checked layout of a dictionary sub-vector; offsets count from the sub-vector start.
struct DictionaryLayout {
  Word uCount = 0;  // entries, entry 0 (the null string) included
  std::size_t poolOffset = 0;
  std::size_t poolSize = 0;

  std::size_t entryOffset(Word index) const { return cv_dictionaryEntriesOffset + std::size_t{index} * 8; }
};

// Checks the entry count against the sub-vector and that every entry's text and its NUL lie
// inside the string pool. The sub-vector is left as it is.
DictionaryLayout readDictionaryLayout(const unsigned char *sub, Word length, bool swapped);

// The reason a string index is refused with, or none: `dictionaryCount` 0 means that the
// vector has no dictionary.
const char *stringIndexFault(Word index, Word dictionaryCount, bool mayBeNull);

}  // namespace ZelDataVector
