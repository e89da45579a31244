/*
 * Turns unsigned integers and length-prefixed strings into bytes, lowest byte first, and back. The
 * writer appends to one string it owns. The reader walks a view it does not own, and its reads all
 * go through take, which alone moves the position.
 */
#include "platform/registry/store/ByteCodec.h"

namespace dorv_registry {

namespace {
template <typename T>
void put(std::string &out, T v) {
  for (size_t i = 0; i < sizeof(T); ++i) out += static_cast<char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xFF);
}
template <typename T>
T get(std::string_view s) {
  uint64_t v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<uint64_t>(static_cast<uint8_t>(s[i])) << (8 * i);
  return static_cast<T>(v);
}
}  // namespace

void ByteWriter::u16(uint16_t v) { put(out_, v); }
void ByteWriter::u32(uint32_t v) { put(out_, v); }
void ByteWriter::u64(uint64_t v) { put(out_, v); }
void ByteWriter::bytes(std::string_view v) {
  u32(static_cast<uint32_t>(v.size()));
  out_.append(v);
}

std::string_view ByteReader::take(size_t n) {
  // pos_ never passes the size, so this subtraction cannot wrap, whereas pos_ + n could for a huge
  // n.
  if (n > in_.size() - pos_) throw MalformedBytes("registry data ends early");
  std::string_view r = in_.substr(pos_, n);
  pos_ += n;
  return r;
}

uint8_t ByteReader::u8() { return get<uint8_t>(take(1)); }
uint16_t ByteReader::u16() { return get<uint16_t>(take(2)); }
uint32_t ByteReader::u32() { return get<uint32_t>(take(4)); }
uint64_t ByteReader::u64() { return get<uint64_t>(take(8)); }
std::string ByteReader::bytes() {
  const uint32_t n = u32();
  return std::string(take(n));
}

uint32_t ByteReader::count(size_t min_size) {
  const uint32_t n = u32();
  // Dividing avoids the overflow that n * min_size could have: with 12 bytes left and elements of
  // 4, a count of 3 passes and 4 throws.
  if (min_size > 0 && n > (in_.size() - pos_) / min_size) throw MalformedBytes("registry data holds a count beyond its size");
  return n;
}

}  // namespace dorv_registry
