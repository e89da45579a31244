/*
 * Takes a finished data vector apart so that tests can inspect its contents. decode moves the
 * bytes into the result, then reads the frame, whose byte-order and character-set flags steer the
 * later reads, then the subvector run, and then the dictionary, whose entry count the table
 * layouts need.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/language/DictionaryLayout.h"
#include "engine/language/SubVectorRun.h"
#include "engine/language/TableLayout.h"
#include "engine/language/Translate.h"
#include "engine/language/VectorFrame.h"

namespace ZelDataVector::testing {

// A vector taken apart with the shared format layer, without changing it; it keeps the
// bytes its tables point into.
struct Decoded {
  std::vector<unsigned char> bytes;
  VectorFrame frame;
  Word type = 0;
  std::vector<std::string> texts;  // by dictionary index; 0 is the null string
  // Each pointer leads into `bytes`. Moving a Decoded keeps them valid, but the pointers of a copy
  // would still lead into the original's buffer.
  std::vector<std::pair<TableLayout, const unsigned char *>> tables;
  std::vector<Word> subVectorTypes;
};

inline Decoded decode(std::vector<unsigned char> vector) {
  Decoded d;
  d.bytes = std::move(vector);
  const std::vector<unsigned char> &v = d.bytes;
  d.frame = readVectorFrame(v.data(), v.size());
  const bool swapped = d.frame.fTranslateWords;
  d.type = loadWord(v.data() + 12, swapped);
  auto run = readSubVectorRun(v.data(), d.frame.subVectorsBegin(), d.frame.subVectorsEnd(), swapped);
  const SubVectorRef *dictionary = findSubVector(run, svDictionary);
  EXPECT_NE(dictionary, nullptr);
  const unsigned char *sub = v.data() + dictionary->offset;
  DictionaryLayout layout = readDictionaryLayout(sub, dictionary->uLength, swapped);
  d.texts.resize(layout.uCount);
  // An entry holds a pool offset and, four bytes on, a length: 8 and 3 take three bytes from
  // poolOffset + 8.
  for (Word i = 1; i < layout.uCount; ++i) {
    const unsigned char *entry = sub + layout.entryOffset(i);
    std::string text(reinterpret_cast<const char *>(sub + layout.poolOffset + loadWord(entry, swapped)),
                     loadWord(entry + 4, swapped));
    // Works on the copied text, so `bytes` stays unchanged.
    if (d.frame.fTranslateChars) translate(text.data(), text.size(), ceEBCDIC);
    d.texts[i] = text;
  }
  for (const SubVectorRef &s : run) {
    d.subVectorTypes.push_back(s.uType);
    if (s.uType == svTable || s.uType == svEventTable)
      d.tables.push_back(
          {readTableLayout(v.data() + s.offset, s.uLength, s.uType, swapped, layout.uCount), v.data() + s.offset});
  }
  return d;
}

}  // namespace ZelDataVector::testing
