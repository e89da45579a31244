#pragma once
// Encoding of frame bodies: fixed-width little-endian integers and length-prefixed byte
// strings. The reader checks every length against what is left, so a hostile body can
// neither read past its end nor make the reader allocate more than the body's size.
#include <cstdint>
#include <string>
#include <string_view>

namespace dorv_hub {

class WireWriter {
 public:
  WireWriter &u8(uint8_t v);
  WireWriter &u16(uint16_t v);
  WireWriter &u32(uint32_t v);
  WireWriter &u64(uint64_t v);
  WireWriter &i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
  // u32 length, then the bytes.
  WireWriter &str(std::string_view s);
  const std::string &bytes() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

// Throws HubError("malformed frame body") on any read beyond the body.
class WireReader {
 public:
  // The reader only views the body: it must outlive the reader.
  explicit WireReader(std::string_view body) : in_(body) {}
  WireReader(std::string &&) = delete;
  uint8_t u8();
  uint16_t u16();
  uint32_t u32();
  uint64_t u64();
  int32_t i32() { return static_cast<int32_t>(u32()); }
  std::string str();
  bool atEnd() const { return pos_ == in_.size(); }
  // The bytes not read yet.
  std::string_view rest() const { return in_.substr(pos_); }
  // Throws unless every byte was read: trailing bytes mean the peer speaks another layout.
  void expectEnd() const;

 private:
  uint64_t fixed(size_t width);
  std::string_view in_;
  size_t pos_ = 0;
};

}  // namespace dorv_hub
