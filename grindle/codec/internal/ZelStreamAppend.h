#pragma once

#include <cstddef>

#include "grindle/stream/ZelStream.h"

namespace ZelGrindle {

// Appends bytes at the end of a stream's data, growing its buffer (by doubling) when the
// stream owns it; a stream over a borrowed buffer only takes what fits. False, with the
// data unchanged, when the bytes do not fit or memory is exhausted.
bool appendToStream(zel_stream &stream, const void *bytes, std::size_t size);

// Empties a stream's data, keeping its buffer.
void clearStream(zel_stream &stream);

}  // namespace ZelGrindle
