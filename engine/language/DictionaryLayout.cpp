/*
 * Checks a dictionary's bounds before its texts are used, in either byte order, and judges single
 * string indexes against its entry count.
 */
#include "engine/language/DictionaryLayout.h"

#include "engine/language/Fault.h"
#include "engine/language/Translate.h"

namespace ZelDataVector {

DictionaryLayout readDictionaryLayout(const unsigned char *sub, Word length, bool swapped) {
  if (length < cv_dictionaryEntriesOffset) throw Fault("INVALID DICTIONARY COUNT");
  DictionaryLayout layout;
  layout.uCount = loadWord(sub + 8, swapped);
  // Dividing the room by the 8 bytes of an entry avoids the overflow that multiplying a huge count
  // could cause.
  if (layout.uCount == 0 || (length - cv_dictionaryEntriesOffset) / 8 < layout.uCount)
    throw Fault("INVALID DICTIONARY COUNT");
  layout.poolOffset = layout.entryOffset(layout.uCount);
  layout.poolSize = length - layout.poolOffset;
  const unsigned char *pool = sub + layout.poolOffset;
  for (Word i = 1; i < layout.uCount; ++i) {
    const unsigned char *entry = sub + layout.entryOffset(i);
    std::size_t offset = loadWord(entry, swapped);
    std::size_t textLength = loadWord(entry + 4, swapped);
    // The offset is tested first, so the subtraction cannot wrap. With a pool of 10 bytes and
    // offset 6, length 3 passes if byte 9 is NUL; length 4 is refused.
    if (offset >= layout.poolSize || textLength >= layout.poolSize - offset || pool[offset + textLength] != 0)
      throw Fault("DICTIONARY ENTRY " + std::to_string(i) + " LEAVES THE STRING POOL");
  }
  return layout;
}

const char *stringIndexFault(Word index, Word dictionaryCount, bool mayBeNull) {
  // Tested first: without a dictionary even index 0 is refused.
  if (dictionaryCount == 0) return cv_szDictionaryIsMissing;
  if (index != 0 && index >= dictionaryCount) return cv_szInvalidDictionaryEntry;
  if (index == 0 && !mayBeNull) return cv_szNullStringNotExpected;
  return nullptr;
}

}  // namespace ZelDataVector
