#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/language/DataVectorFormat.h"

// Byte-order and character conversions of data vectors, and the check word. Words are read
// and written byte-wise, so a vector need not be aligned in memory.
namespace ZelDataVector {

// ASCII to EBCDIC and its inverse; for printable ASCII this agrees with code page 1047.
extern const unsigned char cv_a2e[256];
extern const unsigned char cv_e2a[256];

inline Word loadWord(const void *at) {
  Word w;
  std::memcpy(&w, at, sizeof w);
  return w;
}

inline void storeWord(void *at, Word w) { std::memcpy(at, &w, sizeof w); }

inline Word swapWord(Word w) { return __builtin_bswap32(w); }

// A word of a vector that is in the other byte order when `swapped` is set.
inline Word loadWord(const void *at, bool swapped) {
  Word w = loadWord(at);
  return swapped ? swapWord(w) : w;
}

// A word of a header that may lie at any address, by its offset (offsetof(Header, ...)).
inline Word headerWord(const Header *header, std::size_t offset) {
  return loadWord(reinterpret_cast<const unsigned char *>(header) + offset);
}

// Swaps one word, or `count` consecutive words, in place.
void translate(void *word);
void translate(void *words, std::size_t count);

// Translates characters in place: ceASCII selects ASCII to EBCDIC, any other value
// EBCDIC to ASCII.
void translate(char *chars, std::size_t count, Word encoding);

// Converts a header in place: its words when `words` is set (not uCRC), its eyecatcher and
// language when `chars` is set.
void translate(Header *header, bool words, bool chars, Word encoding);

// Exclusive-or of the whole words of `size` bytes; 0 over a well-formed vector.
Word checkWord(const void *data, std::size_t size);

}  // namespace ZelDataVector
