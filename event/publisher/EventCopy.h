#pragma once
// The checks that bytes are one complete event data vector before they are copied: the
// byte-order mark, a length of at most 64 MiB and a multiple of 4, and words that XOR to 0.
#include <cstdint>

class EventCopy {
 public:
  // The length of the vector at `vector` when it passes the checks, else 0.
  static uint32_t checkedLength(const void *vector);
};
