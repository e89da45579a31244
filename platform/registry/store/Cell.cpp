/*
 * Compares cells and carries them through the byte codec as a kind byte and then nothing, eight
 * bytes or a counted string, so write_cell and read_cell must change together.
 */
#include "platform/registry/store/Cell.h"

#include <bit>

namespace dorv_registry {

bool Cell::operator==(const Cell &o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case Kind::Null: return true;
    case Kind::Integer: return integer == o.integer;
    // Comparing bit patterns makes a NaN equal to an identical NaN and keeps 0.0 apart from -0.0;
    // == on doubles would do the opposite in both cases.
    case Kind::Real: return std::bit_cast<uint64_t>(real) == std::bit_cast<uint64_t>(o.real);
    default: return bytes == o.bytes;
  }
}

void write_cell(ByteWriter &out, const Cell &c) {
  out.u8(static_cast<uint8_t>(c.kind));
  switch (c.kind) {
    case Cell::Kind::Null: break;
    case Cell::Kind::Integer: out.u64(static_cast<uint64_t>(c.integer)); break;
    case Cell::Kind::Real: out.u64(std::bit_cast<uint64_t>(c.real)); break;
    default: out.bytes(c.bytes);
  }
}

Cell read_cell(ByteReader &in) {
  const uint8_t kind = in.u8();
  switch (static_cast<Cell::Kind>(kind)) {
    case Cell::Kind::Null: return Cell{};
    case Cell::Kind::Integer: return Cell::of_integer(static_cast<int64_t>(in.u64()));
    case Cell::Kind::Real: return Cell::of_real(std::bit_cast<double>(in.u64()));
    case Cell::Kind::Text: return Cell::of_text(in.bytes());
    case Cell::Kind::Blob: return Cell::of_blob(in.bytes());
  }
  // Reached only for a byte that matches no kind, since each case above returns.
  throw MalformedBytes("registry data holds an unknown value kind " + std::to_string(kind));
}

}  // namespace dorv_registry
