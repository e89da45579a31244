#pragma once
// Reading a conversion table file: its fixed offsets, the rows of its mapping area and the
// check that every offset a converter can reach lies within the table.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "event_delivery/codeset/CodeSet.h"

namespace event_delivery::codeset {

inline constexpr size_t MIN_TABLE_SIZE = 1760;  // a table file is more than 1759 bytes
inline constexpr size_t OFFSET_MAPPING = 0;
inline constexpr size_t OFFSET_MAGIC = 8;
inline constexpr size_t OFFSET_TYPE = 48;
inline constexpr size_t OFFSET_EBCDIC_MARK = 50;
inline constexpr size_t OFFSET_HEADER56 = 56;
inline constexpr size_t OFFSET_SUBST_UCS = 58;
inline constexpr size_t OFFSET_SUBST_BYTE = 60;
inline constexpr size_t OFFSET_HEADER62 = 62;
inline constexpr size_t OFFSET_HEADER64 = 64;
inline constexpr size_t OFFSET_FROM_UCS_ROWS = 224;  // 256 16-bit rows by high byte
inline constexpr size_t OFFSET_BYTE_VALUES = 736;    // 256 16-bit values by byte
inline constexpr size_t OFFSET_LENGTH_CLASS = 1248;  // 256 length classes
inline constexpr uint16_t EBCDIC_SINGLE_MARK = 0x1100;
inline constexpr uint16_t NO_MAPPING = 0xFFFF;
inline constexpr unsigned char CLASS_INVALID = 255;
// The longest character of a multi-byte table; longer classes mark a damaged table.
inline constexpr unsigned MAX_CHARACTER_BYTES = 4;
inline constexpr unsigned char SHIFT_OUT = 0x0E, SHIFT_IN = 0x0F;

inline uint16_t read16(const unsigned char *table, size_t offset) {
  uint16_t value;
  memcpy(&value, table + offset, sizeof value);
  return value;
}

inline uint32_t read32(const unsigned char *table, size_t offset) {
  uint32_t value;
  memcpy(&value, table + offset, sizeof value);
  return value;
}

// Byte offset of row `row` of the mapping area.
inline size_t rowOffset(const ors_cs &cs, size_t row) { return read32(cs.table, OFFSET_MAPPING) + 4 * row; }

// True when a table of this type can be converted without reading outside it.
bool tableIsSound(const unsigned char *table, size_t size, int type);

}  // namespace event_delivery::codeset
