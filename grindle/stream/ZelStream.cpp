/*
 * Builds byte streams over owned or borrowed memory and reads 32-bit words from them. Both
 * creating functions zero the object first, so a field they do not set is null or 0, and fOwnsData
 * decides whether deletion frees the buffer. zel_decByteOrder sets fSwapped, which later
 * zel_decIntA calls obey, so it has to run before other words are read.
 */
#include "grindle/stream/ZelStream.h"

#include <cstdlib>

#include "engine/language/Translate.h"

zel_stream *zel_createStream(std::size_t size) {
  auto *stream = static_cast<zel_stream *>(std::calloc(1, sizeof(zel_stream)));
  if (!stream) return nullptr;
  stream->fOwnsData = 1;
  if (size) {
    stream->pStart = static_cast<unsigned char *>(std::malloc(size));
    if (!stream->pStart) {
      std::free(stream);
      return nullptr;
    }
    stream->pCurrent = stream->pEnd = stream->pStart;
    stream->pLimit = stream->pStart + size;
  }
  return stream;
}

zel_stream *zel_createStreamFromBuffer(void *buffer, std::size_t length) {
  auto *stream = static_cast<zel_stream *>(std::calloc(1, sizeof(zel_stream)));
  if (!stream) return nullptr;
  stream->pStart = stream->pCurrent = static_cast<unsigned char *>(buffer);
  stream->pEnd = stream->pLimit = stream->pStart + length;
  stream->uSize = length;
  return stream;
}

void zel_deleteStream(zel_stream *stream) {
  if (!stream) return;
  if (stream->fOwnsData) std::free(stream->pStart);
  std::free(stream);
}

std::size_t zel_heapBlockBytes(std::size_t size) {
  constexpr std::size_t header = sizeof(std::size_t), alignment = 16, smallest = 32;
  // Adding alignment - 1 and clearing the low four bits rounds up: with an 8-byte header, 100
  // becomes 123 and then 112, while 0 becomes 16 and is raised to 32.
  const std::size_t block = (size + header + alignment - 1) & ~(alignment - 1);
  return block < smallest ? smallest : block;
}

std::size_t zel_streamHeapBytes(const zel_stream *stream) {
  if (!stream) return 0;
  const bool ownsData = stream->fOwnsData && stream->pStart;
  return zel_heapBlockBytes(sizeof(zel_stream)) +
         (ownsData ? zel_heapBlockBytes(static_cast<std::size_t>(stream->pLimit - stream->pStart)) : 0);
}

std::uint32_t zel_decByteOrder(zel_stream *stream, std::size_t offset) {
  std::uint32_t mark = zel_decIntA(stream, offset);
  // zel_decIntA has already applied the current order; swapping back gives the mark as stored, so
  // a repeated call returns the same value.
  if (stream->fSwapped) mark = ZelDataVector::swapWord(mark);
  if (mark == ZelDataVector::cv_uEncodingNative) stream->fSwapped = 0;
  if (mark == ZelDataVector::cv_uEncodingSwapped) stream->fSwapped = 1;
  return mark;
}

std::uint32_t zel_decIntA(const zel_stream *stream, std::size_t offset) {
  if (!stream || !stream->pStart || stream->pEnd < stream->pStart) return 0;
  const std::size_t size = static_cast<std::size_t>(stream->pEnd - stream->pStart);
  // Testing offset first keeps the subtraction from wrapping. With 10 bytes of data, offset 6 is
  // the last that can be read and 7 gives 0.
  if (offset > size || size - offset < 4) return 0;
  return ZelDataVector::loadWord(stream->pStart + offset, stream->fSwapped != 0);
}
