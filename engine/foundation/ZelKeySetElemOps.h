#pragma once
// Element routines of every key set: an element is one word copied as it is.
#include <cstring>

class ZelBTree;

template <class Word>
struct ZelKeySetElemOps {
  static void copyElem(void *dst, const void *src, ZelBTree *) { std::memcpy(dst, src, sizeof(Word)); }
  static void moveElem(void *dst, void *src, ZelBTree *) { std::memcpy(dst, src, sizeof(Word)); }
  static void moveElems(void *dst, void *src, int count, ZelBTree *) {
    std::memmove(dst, src, static_cast<std::size_t>(count) * sizeof(Word));
  }
};
