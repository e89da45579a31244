/*
 * Validates a block of bytes by its first three words and then by a checksum over its whole
 * length, in either byte order.
 */
#include "event/publisher/EventCopy.h"

#include <cstring>

namespace {

constexpr uint32_t kMark = 0x12345678;
constexpr uint32_t kSwappedMark = 0x78563412;
constexpr uint32_t kMaxLength = 64u << 20;

uint32_t swap32(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xff00) | ((v << 8) & 0xff0000) | (v << 24); }

}  // namespace

uint32_t EventCopy::checkedLength(const void *vector) {
  if (vector == nullptr) return 0;
  uint32_t head[3];
  std::memcpy(head, vector, sizeof head);
  if (head[0] != kMark && head[0] != kSwappedMark) return 0;
  uint32_t length = head[0] == kMark ? head[2] : swap32(head[2]);
  // At least 12 bytes and a multiple of 4, so the word loop below ends exactly at the length.
  if (length < sizeof head || length % 4 != 0 || length > kMaxLength) return 0;
  uint32_t sum = 0;
  const auto *bytes = static_cast<const uint8_t *>(vector);
  for (size_t at = 0; at < length; at += 4) {
    uint32_t word;
    std::memcpy(&word, bytes + at, 4);
    // The words need no swapping: reversing the bytes of all words reverses the bytes of the XOR,
    // and 0 stays 0.
    sum ^= word;
  }
  return sum == 0 ? length : 0;
}
