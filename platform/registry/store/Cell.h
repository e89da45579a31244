#pragma once
// One stored attribute value in the form SQLite keeps it. Numbers and texts are stored as
// themselves; handles, binary data, arrays and structured data as blobs in the encoding of
// ValueCodec. The column's data type says how to read a cell back.
#include <cstdint>
#include <string>
#include <utility>

#include "platform/registry/store/ByteCodec.h"

namespace dorv_registry {

struct Cell {
  enum class Kind : uint8_t { Null, Integer, Real, Text, Blob };
  Kind kind = Kind::Null;
  int64_t integer = 0;
  double real = 0;
  std::string bytes{};  // Text and Blob

  static Cell of_integer(int64_t v) { return {.kind = Kind::Integer, .integer = v}; }
  static Cell of_real(double v) { return {.kind = Kind::Real, .real = v}; }
  static Cell of_text(std::string v) { return {.kind = Kind::Text, .bytes = std::move(v)}; }
  static Cell of_blob(std::string v) { return {.kind = Kind::Blob, .bytes = std::move(v)}; }
  bool operator==(const Cell &other) const;
};

void write_cell(ByteWriter &out, const Cell &cell);
Cell read_cell(ByteReader &in);

}  // namespace dorv_registry
