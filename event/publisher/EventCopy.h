#pragma once
// A private copy of one event data vector: its bytes as the writer's length word says,
// after the checks that the bytes are a complete vector (byte-order mark, length, and all
// words XOR to 0).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class EventCopy {
 public:
  // A copy of the vector at `vector`, or none when it is not a well-formed vector.
  static std::unique_ptr<EventCopy> open(const void *vector);
  const std::vector<uint8_t> &bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};
