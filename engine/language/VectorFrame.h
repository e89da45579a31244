#pragma once

#include <cstddef>

#include "engine/language/DataVectorFormat.h"

namespace ZelDataVector {

// What the prefix and header of a vector say, as checked without changing the vector.
struct VectorFrame {
  bool fTranslateWords = false;  // the vector is in the other byte order
  bool fTranslateChars = false;  // its characters are EBCDIC
  Word uTotalLength = 0;
  Word uHeaderLength = 0;
  Word uSignatureLength = 0;
  Language language = langNONE;

  std::size_t headerOffset() const { return cv_prefixSize; }
  // Sub-vectors run from the end of the signature area to the total length.
  std::size_t subVectorsBegin() const { return cv_prefixSize + std::size_t{uHeaderLength} + uSignatureLength; }
  std::size_t subVectorsEnd() const { return uTotalLength; }
};

// Checks prefix, length, check word and header of the `size` bytes at `data`, in the
// reader's order, and throws the first fault. The vector itself is left as it is.
VectorFrame readVectorFrame(const unsigned char *data, std::size_t size);

}  // namespace ZelDataVector
