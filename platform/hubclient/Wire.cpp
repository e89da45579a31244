/*
 * Builds frame bodies by appending to one string and reads them back by moving a position forward.
 * A body carries no types, so reads must follow the order and widths of the writes.
 */
#include "platform/hubclient/Wire.h"

#include "platform/hubclient/HubError.h"

namespace dorv_hub {

namespace {
// Lowest byte first: 0x1234 at width 2 becomes 34 12.
void put(std::string &out, uint64_t v, size_t width) {
  for (size_t i = 0; i < width; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
}  // namespace

WireWriter &WireWriter::u8(uint8_t v) { put(out_, v, 1); return *this; }
WireWriter &WireWriter::u16(uint16_t v) { put(out_, v, 2); return *this; }
WireWriter &WireWriter::u32(uint32_t v) { put(out_, v, 4); return *this; }
WireWriter &WireWriter::u64(uint64_t v) { put(out_, v, 8); return *this; }

WireWriter &WireWriter::str(std::string_view s) {
  u32(static_cast<uint32_t>(s.size()));
  out_.append(s);
  return *this;
}

uint64_t WireReader::fixed(size_t width) {
  // pos_ never passes the size, so this subtraction cannot wrap, while adding a large width to
  // pos_ could.
  if (in_.size() - pos_ < width) throw HubError("malformed frame body");
  uint64_t v = 0;
  for (size_t i = 0; i < width; ++i)
    v |= static_cast<uint64_t>(static_cast<unsigned char>(in_[pos_ + i])) << (8 * i);
  pos_ += width;
  return v;
}

uint8_t WireReader::u8() { return static_cast<uint8_t>(fixed(1)); }
uint16_t WireReader::u16() { return static_cast<uint16_t>(fixed(2)); }
uint32_t WireReader::u32() { return static_cast<uint32_t>(fixed(4)); }
uint64_t WireReader::u64() { return fixed(8); }

std::string WireReader::str() {
  uint32_t n = u32();
  // Checked before the copy, since substr would silently return a shorter string.
  if (in_.size() - pos_ < n) throw HubError("malformed frame body");
  std::string s(in_.substr(pos_, n));
  pos_ += n;
  return s;
}

void WireReader::expectEnd() const {
  if (!atEnd()) throw HubError("malformed frame body");
}

}  // namespace dorv_hub
