/*
 * Adds bytes to a stream's buffer or empties it, keeping uSize and pEnd in step.
 */
#include "grindle/codec/internal/ZelStreamAppend.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace ZelGrindle {

bool appendToStream(zel_stream &stream, const void *bytes, std::size_t size) {
  if (size == 0) return true;
  const std::size_t used = stream.uSize;
  const std::size_t capacity = stream.pStart ? static_cast<std::size_t>(stream.pLimit - stream.pStart) : 0;
  if (capacity - used < size) {
    // Holding used + size to half of SIZE_MAX keeps the doubling from wrapping. With capacity 64,
    // 60 bytes used and 100 to add, grown goes 64, 128, 256, as 128 leaves room for only 68.
    if (!stream.fOwnsData || size > SIZE_MAX / 2 - used) return false;
    std::size_t grown = capacity ? capacity : 64;
    while (grown - used < size) grown *= 2;
    auto *data = static_cast<unsigned char *>(std::realloc(stream.pStart, grown));
    if (!data) return false;
    stream.pCurrent = data + (stream.pCurrent - stream.pStart);
    stream.pStart = data;
    stream.pLimit = data + grown;
  }
  std::memcpy(stream.pStart + used, bytes, size);
  stream.uSize = used + size;
  stream.pEnd = stream.pStart + stream.uSize;
  return true;
}

void clearStream(zel_stream &stream) {
  stream.uSize = 0;
  stream.pCurrent = stream.pEnd = stream.pStart;
}

}  // namespace ZelGrindle
