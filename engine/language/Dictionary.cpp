/*
 * Turns a dictionary sub-vector into a table of text addresses, so that a string's entry index
 * leads to its text. Interned handles are added and given back in separate steps.
 */
#include "engine/language/Dictionary.h"

#include <cstring>

#include "engine/language/DictionaryLayout.h"
#include "engine/language/Translate.h"

namespace ZelDataVector {

Dictionary::Dictionary(const unsigned char *sub, Word length, bool ownCopy) {
  // False because the words must already be in the reader's order by now.
  DictionaryLayout layout = readDictionaryLayout(sub, length, false);
  const unsigned char *pool = sub + layout.poolOffset;
  if (ownCopy) {
    iv_ownedPool = std::make_unique<unsigned char[]>(layout.poolSize);
    std::memcpy(iv_ownedPool.get(), pool, layout.poolSize);
    // From here on the entries point into the copy, not into the vector.
    pool = iv_ownedPool.get();
  }
  iv_entries.resize(layout.uCount);
  // Entry 0 is skipped and keeps its null text, so internTexts gives it no handle.
  for (Word i = 1; i < layout.uCount; ++i) {
    const unsigned char *entry = sub + layout.entryOffset(i);
    iv_entries[i].szText = reinterpret_cast<const char *>(pool + loadWord(entry));
    iv_entries[i].uTextLength = loadWord(entry + 4);
  }
}

void Dictionary::internTexts(ZelImmStr::Dictionary &dictionary) {
  for (Entry &entry : iv_entries)
    if (entry.szText) entry.hText = dictionary.acquireHandle(entry.szText);
}

void Dictionary::releaseHandles() {
  for (Entry &entry : iv_entries) {
    ZelImmStr::releaseHandle(entry.hText);
    entry.hText = nullptr;
  }
}

}  // namespace ZelDataVector
