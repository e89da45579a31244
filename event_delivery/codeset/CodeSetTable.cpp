/*
 * Decides whether a table can be read without leaving its bytes, by following the offsets stored
 * in it for the given type. tableIsSound picks the checks for the type and TableCheck carries them
 * out, all measured against the size and the start of the mapping area. The order of the checks
 * counts, because later ones read through rows that earlier ones have proved to be inside.
 */
#include "event_delivery/codeset/internal/CodeSetTable.h"

#include <set>
#include <utility>

namespace event_delivery::codeset {

namespace {

class TableCheck {
 public:
  TableCheck(const unsigned char *table, size_t size) : table_(table), size_(size), mapping_(read32(table, 0)) {}

  // The `bytes` bytes of row `row` lie inside the table.
  bool row(size_t row, size_t bytes) const { return mapping_ + 4 * row + bytes <= size_; }
  uint16_t value(size_t offset) const { return read16(table_, offset); }

  bool fromUcsRows(size_t entryBytes) const {
    // Every high byte is tested, used or not, so one without characters must still name a row
    // inside the table.
    for (size_t high = 0; high < 256; ++high)
      if (!row(value(OFFSET_FROM_UCS_ROWS + 2 * high), 256 * entryBytes)) return false;
    return true;
  }

  // Rows of the direction to UCS-2 that the lead bytes from `first` to `last` can reach; a
  // lead byte without a row (0xFFFF) has no characters.
  bool leadRows(unsigned first, unsigned last, bool onlyDoubleByteClass) const {
    for (unsigned lead = first; lead <= last; ++lead) {
      if (onlyDoubleByteClass && table_[OFFSET_LENGTH_CLASS + lead] != 2) continue;
      uint16_t leadRow = value(OFFSET_BYTE_VALUES + 2 * lead);
      // 512 bytes are 256 two-byte codes, one for each possible second byte.
      if (leadRow != NO_MAPPING && !row(leadRow, 512)) return false;
    }
    return true;
  }

  // The prefix records that the multi-byte rows name.
  bool prefixes() const {
    for (size_t high = 0; high < 256; ++high) {
      size_t base = mapping_ + 4 * value(OFFSET_FROM_UCS_ROWS + 2 * high);
      for (size_t low = 0; low < 256; ++low) {
        uint16_t prefix = value(base + 4 * low), code = value(base + 4 * low + 2);
        if (prefix == NO_MAPPING || code <= 0xFF) continue;
        if (!row(4 * static_cast<size_t>(prefix), 16)) return false;
        // Records are 16 bytes long and their last two hold this value; 14 is the number of bytes
        // in front of it.
        if (value(mapping_ + 16 * static_cast<size_t>(prefix) + 14) > 14) return false;
      }
    }
    return true;
  }

  // The byte tree below `row` for characters of `remaining` further bytes.
  bool tree(size_t node, unsigned remaining) {
    // Shared nodes are walked once per depth. The depth is part of the key because entries lead to
    // further nodes at one depth and are final values at another.
    if (!visited_.insert({node, remaining}).second) return true;
    if (!row(node, 4)) return false;
    size_t at = mapping_ + 4 * node;
    uint16_t count = value(at), lowest = value(at + 2);
    if (lowest > 255) return false;
    if (!row(node, 4 + 2 * static_cast<size_t>(count))) return false;
    if (remaining == 1) return true;
    for (size_t i = 0; i < count && lowest + i < 256; ++i)
      if (!tree(value(at + 4 + 2 * i), remaining - 1)) return false;
    return true;
  }

  bool trees() {
    for (unsigned lead = 0x80; lead < 256; ++lead) {
      unsigned length = table_[OFFSET_LENGTH_CLASS + lead];
      if (length == CLASS_INVALID || length < 2) continue;
      // This limit also bounds the recursion: tree starts with at most 3 further bytes.
      if (length > MAX_CHARACTER_BYTES) return false;
      if (!tree(value(OFFSET_BYTE_VALUES + 2 * lead), length - 1)) return false;
    }
    return true;
  }

 private:
  const unsigned char *table_;
  size_t size_;
  size_t mapping_;
  std::set<std::pair<size_t, unsigned>> visited_;
};

}  // namespace

bool tableIsSound(const unsigned char *table, size_t size, int type) {
  // The constructor and the checks read the fixed fields untested; the last of these, the length
  // classes, ends at 1504, below the minimum.
  if (!table || size < MIN_TABLE_SIZE) return false;
  TableCheck check(table, size);
  switch (type) {
    case ORS_SINGLE_BYTE:
      return check.fromUcsRows(1);
    case ORS_EBCDIC_SINGLE:
      return check.fromUcsRows(2);
    case ORS_DOUBLE_BYTE:
      return check.fromUcsRows(2) && check.leadRows(0, 0, false) && check.leadRows(0x80, 255, true);
    case ORS_EBCDIC_MIXED:
      return check.fromUcsRows(2) && check.leadRows(0, 0, false) && check.leadRows(0x40, 0xFE, false);
    case ORS_MULTI_BYTE:
      return check.fromUcsRows(4) && check.prefixes() && check.trees();
    default:
      return true;  // the other types read no table
  }
}

}  // namespace event_delivery::codeset
