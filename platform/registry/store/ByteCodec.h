#pragma once
// Little-endian byte strings for what the registry stores and replicates. The reader checks
// every length against what is left, so a damaged or hostile buffer gives an error, never a
// read beyond its end.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace dorv_registry {

class ByteWriter {
 public:
  void u8(uint8_t v) { out_ += static_cast<char>(v); }
  void u16(uint16_t v);
  void u32(uint32_t v);
  void u64(uint64_t v);
  void bytes(std::string_view v);  // length word, then the bytes
  std::string &&take() { return std::move(out_); }
  const std::string &data() const { return out_; }

 private:
  std::string out_;
};

// Thrown when a byte string is shorter than it says or holds what it must not.
class MalformedBytes : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ByteReader {
 public:
  explicit ByteReader(std::string_view in) : in_(in) {}
  uint8_t u8();
  uint16_t u16();
  uint32_t u32();
  uint64_t u64();
  std::string bytes();
  // A count of elements each taking at least `min_size` bytes, refused when the rest of the
  // input cannot hold that many, so a forged count cannot make the reader allocate.
  uint32_t count(size_t min_size);
  bool at_end() const { return pos_ == in_.size(); }

 private:
  std::string_view take(size_t n);
  std::string_view in_;
  size_t pos_ = 0;
};

}  // namespace dorv_registry
