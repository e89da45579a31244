#pragma once

#include <cstddef>
#include <vector>

#include "engine/language/DataVectorFormat.h"

namespace ZelDataVector {

// One sub-vector of a run: where it starts in the buffer, its length and its type.
struct SubVectorRef {
  std::size_t offset;
  Word uLength;
  Word uType;
};

// Walks the run of sub-vectors from `begin` to `end` of `base` and checks that each length
// is at least 8, a multiple of 4 and ends inside the run. Fewer than 8 bytes left at the end
// of a run hold no sub-vector and are ignored.
std::vector<SubVectorRef> readSubVectorRun(const unsigned char *base, std::size_t begin, std::size_t end,
                                           bool swapped);

// The first sub-vector of the type, or none.
const SubVectorRef *findSubVector(const std::vector<SubVectorRef> &run, Word type);

}  // namespace ZelDataVector
