#include "daemon/peer/internal/RequestBody.h"

#include <cstdint>
#include <cstring>

namespace {
// Reads a u32 at `at`, moving past it; false when it does not fit.
bool readU32(const char *body, size_t length, size_t &at, uint32_t &value) {
  if (length < 4 || at > length - 4) return false;
  std::memcpy(&value, body + at, 4);
  at += 4;
  return true;
}

// A text of `size` bytes, its zero included, at `at`; moves past it.
bool skipText(const char *body, size_t length, size_t &at, uint32_t size) {
  if (size > length - at) return false;
  if (size > 0 && body[at + size - 1] != '\0') return false;
  at += size;
  return true;
}
}  // namespace

bool isValidRequestBody(const char *body, size_t length, bool userFields) {
  constexpr size_t FIXED = 20 + 4 + 4 + 16;  // handle, priority, action, token
  if (!body || length < FIXED) return false;
  size_t at = FIXED;
  uint32_t source = 0, nodes = 0;
  if (!readU32(body, length, at, source) || !skipText(body, length, at, source)) return false;
  if (!readU32(body, length, at, nodes)) return false;
  if (nodes > (length - at) / 8) return false;
  at += size_t{nodes} * 8;
  if (!userFields) return true;
  uint32_t user = 0, comments = 0;
  return readU32(body, length, at, user) && skipText(body, length, at, user) && readU32(body, length, at, comments) &&
         skipText(body, length, at, comments);
}
