/*
 * Splits a byte range into sub-vectors by following their length words, and looks up one of them
 * by type.
 */
#include "engine/language/SubVectorRun.h"

#include "engine/language/Fault.h"
#include "engine/language/Translate.h"

namespace ZelDataVector {

std::vector<SubVectorRef> readSubVectorRun(const unsigned char *base, std::size_t begin, std::size_t end,
                                           bool swapped) {
  std::vector<SubVectorRef> run;
  std::size_t at = begin;
  while (end >= at + cv_subVectorHeaderSize) {
    Word length = loadWord(base + at, swapped);
    // A length of 0 would hold `at` in place for ever. With 24 bytes left, a length of 28 fails
    // the last test.
    if (length < cv_subVectorHeaderSize || length % sizeof(Word) != 0 || length > end - at)
      throw Fault("INVALID SUB-VECTOR LENGTH");
    run.push_back({at, length, loadWord(base + at + 4, swapped)});
    at += length;
  }
  return run;
}

const SubVectorRef *findSubVector(const std::vector<SubVectorRef> &run, Word type) {
  for (const SubVectorRef &sub : run)
    if (sub.uType == type) return &sub;
  return nullptr;
}

}  // namespace ZelDataVector
