/*
 * Converts text between a code set, UCS-2 and UTF-8, one character at a time through a 16-bit
 * value. The table lookups for each type sit in decode and encode; the streaming functions loop
 * over them and move the caller's pointers and counts past what was converted, so a stopped call
 * can be resumed. Single-byte and pass-through sets have shorter loops for UTF-8. The shift state
 * of mixed EBCDIC lives in the ors_cs, so one object carries one stream per direction at a time,
 * and a null input resets it. The whole-buffer functions run the same streams on a copy.
 */
#include <cstring>

#include "event_delivery/codeset/CodeSet.h"
#include "event_delivery/codeset/internal/CodeSetTable.h"
#include "event_delivery/lib/Memory.h"

namespace event_delivery::codeset {
namespace {

constexpr unsigned REPLACEMENT = '?';
// One above the largest value that a 16-bit table entry or a three-byte UTF-8 sequence can give,
// so it cannot be mistaken for a character.
constexpr unsigned NOTHING = 0x10000;  // a shift byte: consumed, no character
constexpr unsigned char ASCII_SUBST = 0x3F, EBCDIC_SUBST = 0x6F;

bool isEbcdic(int type) { return type == ORS_EBCDIC_MIXED || type == ORS_EBCDIC_SINGLE; }

// Reads a 16-bit entry from a row. The row number itself may be NO_MAPPING, as when a lead byte
// has no row, and that is passed on without touching the table.
uint16_t rowValue(const ors_cs &cs, size_t row, unsigned index) {
  return row == NO_MAPPING ? NO_MAPPING : read16(cs.table, rowOffset(cs, row) + 2 * index);
}

uint16_t byteValue(const ors_cs &cs, unsigned byte) { return read16(cs.table, OFFSET_BYTE_VALUES + 2 * byte); }

// The high byte of the character picks the row and the low byte later indexes it: 0x20AC uses slot
// 0x20, then entry 0xAC.
uint16_t fromUcsRow(const ors_cs &cs, unsigned ucs) { return read16(cs.table, OFFSET_FROM_UCS_ROWS + 2 * (ucs >> 8)); }

unsigned mapped(uint16_t value) { return value == NO_MAPPING ? REPLACEMENT : value; }

// Decodes UTF-8 of one to three bytes. 2: the input ends inside the character.
int decodeUtf8(const unsigned char *in, size_t count, unsigned &ucs, size_t &used) {
  unsigned lead = in[0];
  // A byte from 0x80 to 0xBF cannot start a character; its length of 0 turns it into one '?'
  // below.
  size_t length = lead < 0x80 ? 1 : lead < 0xC0 ? 0 : lead < 0xE0 ? 2 : 3;
  if (length <= 1) {
    ucs = length ? lead : REPLACEMENT;
    used = 1;
    return ORS_DONE;
  }
  if (count < length) return ORS_INPUT_INCOMPLETE;
  for (size_t i = 1; i < length; ++i)
    if ((in[i] & 0xC0) != 0x80) {
      ucs = REPLACEMENT;
      // Only the lead byte is consumed, so the byte that broke the sequence is decoded afresh:
      // 0xC3 0x41 0x42 gives '?', 'A', 'B'.
      used = 1;
      return ORS_DONE;
    }
  // For example 0xC3 0xA9 gives (0x03 << 6) | 0x29 = 0xE9.
  ucs = length == 2 ? ((lead & 0x1F) << 6) | (in[1] & 0x3F)
                    : ((lead & 0x0F) << 12) | ((in[1] & 0x3F) << 6) | (in[2] & 0x3F);
  used = length;
  return ORS_DONE;
}

// Writes one to three bytes without checking room, so callers must provide it. For example 0x20AC
// becomes 0xE2 0x82 0xAC.
size_t encodeUtf8(unsigned ucs, unsigned char *out) {
  if (ucs < 0x80) {
    out[0] = static_cast<unsigned char>(ucs);
    return 1;
  }
  if (ucs < 0x800) {
    out[0] = static_cast<unsigned char>(0xC0 | (ucs >> 6));
    out[1] = static_cast<unsigned char>(0x80 | (ucs & 0x3F));
    return 2;
  }
  out[0] = static_cast<unsigned char>(0xE0 | (ucs >> 12));
  out[1] = static_cast<unsigned char>(0x80 | ((ucs >> 6) & 0x3F));
  out[2] = static_cast<unsigned char>(0x80 | (ucs & 0x3F));
  return 3;
}

// Walks the byte tree of a multi-byte character whose lead byte has length class `length`.
unsigned walkTree(const ors_cs &cs, const unsigned char *in, unsigned length) {
  // The lead byte's value is the first node, not a character. The caller has already checked that
  // `length` bytes are present.
  size_t node = byteValue(cs, in[0]);
  for (unsigned k = 1; k < length; ++k) {
    size_t at = rowOffset(cs, node);
    // A node holds a count, the lowest byte it covers, then one entry per byte. With lowest 0x81
    // and count 4, byte 0x83 reads the entry at at + 8, while 0x85 lies outside and gives the
    // replacement.
    unsigned count = read16(cs.table, at), lowest = read16(cs.table, at + 2);
    if (in[k] < lowest || in[k] - lowest >= count) return REPLACEMENT;
    uint16_t entry = read16(cs.table, at + 4 + 2 * (in[k] - lowest));
    // The entry for the last byte is the character; earlier entries are the next node.
    if (k + 1 == length) return mapped(entry);
    node = entry;
  }
  return REPLACEMENT;
}

// Decodes one character of the code set into ucs (NOTHING for a shift byte).
int decode(ors_cs &cs, const unsigned char *in, size_t count, unsigned &ucs, size_t &used) {
  // The caller must supply at least one byte. On ORS_INPUT_INCOMPLETE ucs is not set and must not
  // be used.
  unsigned b = in[0];
  used = 1;
  switch (cs.type) {
    case ORS_SINGLE_BYTE:
      ucs = b < 0x80 ? b : mapped(byteValue(cs, b));
      return ORS_DONE;
    case ORS_DOUBLE_BYTE: {
      if (b < 0x80) {
        ucs = b;
        return ORS_DONE;
      }
      unsigned length = cs.table[OFFSET_LENGTH_CLASS + b];
      if (length == 1) {
        // Single bytes from 0x80 up share the row kept under byte 0. That slot is free because
        // bytes below 0x80 are answered before any lookup.
        ucs = mapped(rowValue(cs, byteValue(cs, 0), b));
      } else if (length == 2) {
        if (count < 2) return ORS_INPUT_INCOMPLETE;
        // The lead byte selects the row and the second byte indexes it: 0x81 0x40 reads entry 0x40
        // of the row for 0x81.
        ucs = mapped(rowValue(cs, byteValue(cs, b), in[1]));
        used = 2;
      } else {
        ucs = REPLACEMENT;
      }
      return ORS_DONE;
    }
    case ORS_MULTI_BYTE: {
      if (b < 0x80) {
        ucs = b;
        return ORS_DONE;
      }
      unsigned length = cs.table[OFFSET_LENGTH_CLASS + b];
      if (length == 1) {
        ucs = mapped(byteValue(cs, b));
      } else if (length >= 2 && length <= MAX_CHARACTER_BYTES) {
        if (count < length) return ORS_INPUT_INCOMPLETE;
        ucs = walkTree(cs, in, length);
        used = length;
      } else {
        ucs = REPLACEMENT;
      }
      return ORS_DONE;
    }
    case ORS_EBCDIC_MIXED:
      // Shift bytes are tested before the state, so they work inside and outside a section, and a
      // repeated one changes nothing. to_state outlives the call, which lets a section continue in
      // the next input buffer.
      if (b == SHIFT_OUT || b == SHIFT_IN) {
        cs.to_state = b == SHIFT_OUT;
        ucs = NOTHING;
      } else if (!cs.to_state) {
        // A nonzero invar_eb_to_ucs entry makes the shared default table win over the code set's
        // own row.
        ucs = invar_eb_to_ucs[b] ? def_eb_to_ucs[b] : mapped(rowValue(cs, byteValue(cs, 0), b));
      } else if (b < 0x40 || b == 0xFF) {
        ucs = def_eb_to_ucs[b];
      } else {
        if (count < 2) return ORS_INPUT_INCOMPLETE;
        ucs = mapped(rowValue(cs, byteValue(cs, b), in[1]));
        used = 2;
      }
      return ORS_DONE;
    case ORS_EBCDIC_SINGLE:
      ucs = invar_eb_to_ucs[b] ? def_eb_to_ucs[b] : mapped(byteValue(cs, b));
      return ORS_DONE;
    case ORS_UTF8:
      return decodeUtf8(in, count, ucs, used);
    default:
      // Types without a table map each byte to the character of the same value.
      ucs = b;
      return ORS_DONE;
  }
}

// A byte of a single-byte code set for ucs: the substitution byte stands only for the
// substitution character itself.
unsigned char singleByte(const ors_cs &cs, unsigned ucs, unsigned byte) {
  unsigned char substitution = isEbcdic(cs.type) ? EBCDIC_SUBST : ASCII_SUBST;
  // Rows with 16-bit entries can hold values that do not fit in a byte, so these are caught before
  // the narrowing at the end.
  if (byte > 0xFF || ucs == NO_MAPPING) return substitution;
  // A table may fill its unmapped places with its own substitution byte. If that is 0x1A, a
  // character that merely lands on 0x1A gives the fixed substitute, and only the one recorded at
  // OFFSET_SUBST_UCS keeps 0x1A.
  if (byte == cs.table[OFFSET_SUBST_BYTE] && ucs != read16(cs.table, OFFSET_SUBST_UCS)) return substitution;
  return static_cast<unsigned char>(byte);
}

// Encodes ucs into out (room bytes); the number of bytes, or 0 when they do not fit.
size_t encode(ors_cs &cs, unsigned ucs, unsigned char *out, size_t room) {
  // The character is built here first and copied out only when it fits whole, so the output never
  // ends in part of a character.
  unsigned char bytes[20];
  size_t n = 0;
  switch (cs.type) {
    case ORS_SINGLE_BYTE:
      // ASCII skips the table. Rows for this type hold one byte per character, indexed by the low
      // byte of ucs.
      bytes[n++] = ucs <= 0x7F ? static_cast<unsigned char>(ucs)
                               : singleByte(cs, ucs, cs.table[rowOffset(cs, fromUcsRow(cs, ucs)) + (ucs & 0xFF)]);
      break;
    case ORS_EBCDIC_SINGLE:
      // As in decode, characters flagged in invar_ucs_to_eb take the default mapping; the rest go
      // through 16-bit row entries.
      bytes[n++] = ucs < 256 && invar_ucs_to_eb[ucs]
                       ? def_ucs_to_eb[ucs]
                       : singleByte(cs, ucs, rowValue(cs, fromUcsRow(cs, ucs), ucs & 0xFF));
      break;
    case ORS_DOUBLE_BYTE: {
      unsigned code = ucs <= 0x7F ? ucs : rowValue(cs, fromUcsRow(cs, ucs), ucs & 0xFF);
      if (code == NO_MAPPING) {
        bytes[n++] = ASCII_SUBST;
      } else if (code > 0xFF) {
        // The size of the code decides the length: 0x8140 goes out as 0x81 0x40, while 0xA1 is a
        // single byte.
        bytes[n++] = static_cast<unsigned char>(code >> 8);
        bytes[n++] = static_cast<unsigned char>(code);
      } else {
        bytes[n++] = static_cast<unsigned char>(code);
      }
      break;
    }
    case ORS_MULTI_BYTE: {
      if (ucs <= 0x7F) {
        bytes[n++] = static_cast<unsigned char>(ucs);
        break;
      }
      // Each entry here has four bytes: a prefix number and a 16-bit code. NO_MAPPING as the
      // prefix marks a character that the set lacks.
      size_t entry = rowOffset(cs, fromUcsRow(cs, ucs)) + 4 * (ucs & 0xFF);
      uint16_t prefix = read16(cs.table, entry), code = read16(cs.table, entry + 2);
      if (prefix == NO_MAPPING) {
        bytes[n++] = ASCII_SUBST;
      } else if (code <= 0xFF) {
        bytes[n++] = static_cast<unsigned char>(code);
      } else {
        // Longer characters share leading bytes through a prefix record, with the bytes at its
        // start and their count at byte 14. The code supplies the last two bytes, so a count of 2
        // makes a four-byte character.
        size_t at = rowOffset(cs, 4 * static_cast<size_t>(prefix));
        uint16_t length = read16(cs.table, at + 14);
        memcpy(bytes, cs.table + at, length);
        n = length;
        bytes[n++] = static_cast<unsigned char>(code >> 8);
        bytes[n++] = static_cast<unsigned char>(code);
      }
      break;
    }
    case ORS_EBCDIC_MIXED: {
      unsigned code = ucs < 256 && invar_ucs_to_eb[ucs] ? def_ucs_to_eb[ucs]
                                                        : rowValue(cs, fromUcsRow(cs, ucs), ucs & 0xFF);
      bool doubleByte = code != NO_MAPPING && code > 0xFF;
      // A shift byte is written only when the width changes, so a run of double-byte characters
      // needs just one. The first of a run takes three bytes, the following ones two.
      if (doubleByte && !cs.from_state) bytes[n++] = SHIFT_OUT;
      if (!doubleByte && cs.from_state) bytes[n++] = SHIFT_IN;
      if (doubleByte) {
        bytes[n++] = static_cast<unsigned char>(code >> 8);
        bytes[n++] = static_cast<unsigned char>(code);
      } else {
        bytes[n++] = code == NO_MAPPING ? EBCDIC_SUBST : static_cast<unsigned char>(code);
      }
      // The state must change only after the room check. Otherwise a retry with more room would
      // leave out the shift byte that was never written.
      if (n > room) return 0;
      cs.from_state = doubleByte;
      memcpy(out, bytes, n);
      return n;
    }
    case ORS_UTF8:
      n = encodeUtf8(ucs, bytes);
      break;
    default:
      // Only the low byte is kept: 0x0141 becomes 0x41.
      bytes[n++] = static_cast<unsigned char>(ucs);
      break;
  }
  if (n > room) return 0;
  memcpy(out, bytes, n);
  return n;
}

// Closes a double-byte section of the encoding direction. 1 when the shift-in does not fit.
int resetFrom(ors_cs &cs, char **output, size_t *outputCount) {
  if (cs.type == ORS_EBCDIC_MIXED && cs.from_state) {
    // from_state stays set on this path, so the reset can be repeated once there is room.
    if (!output || !*output || !outputCount || *outputCount < 1) return ORS_OUTPUT_FULL;
    *(*output)++ = static_cast<char>(SHIFT_IN);
    --*outputCount;
  }
  cs.from_state = 0;
  return ORS_DONE;
}

// The result is a reference to the shared object, so streaming with a null code set changes the
// default set's own shift state.
ors_cs &orDefault(ors_cs *cs) { return cs ? *cs : *ors_get_def_cs(); }

bool copiesBytes(const ors_cs &cs) {
  // Matches by exclusion: a type that has no converter of its own is copied. ORS_UTF8 is excluded
  // so that its input is still decoded and a stray continuation byte becomes '?'.
  return cs.type != ORS_SINGLE_BYTE && cs.type != ORS_DOUBLE_BYTE && cs.type != ORS_MULTI_BYTE &&
         cs.type != ORS_EBCDIC_MIXED && cs.type != ORS_EBCDIC_SINGLE && cs.type != ORS_UTF8;
}

// Copies bytes unchanged, for the pass-through code set.
int copy(const char **input, size_t *inputCount, char **output, size_t *outputCount) {
  size_t n = *inputCount < *outputCount ? *inputCount : *outputCount;
  memcpy(*output, *input, n);
  *input += n;
  *output += n;
  *inputCount -= n;
  *outputCount -= n;
  // A full output is reported only when input is left over; an exact fit is ORS_DONE.
  return *inputCount ? ORS_OUTPUT_FULL : ORS_DONE;
}

// ISO-8859-1 style single-byte tables into UTF-8: the common case, kept to one table read per
// byte.
int singleByteToUtf8(const ors_cs &cs, const char **input, size_t *inputCount, char **output, size_t *outputCount) {
  // The loop works on local cursors, which are stored back once after it. Both early exits
  // therefore use break, so that the caller still learns how far the conversion got.
  auto *in = reinterpret_cast<const unsigned char *>(*input);
  auto *out = reinterpret_cast<unsigned char *>(*output);
  const unsigned char *end = in + *inputCount;
  size_t room = *outputCount;
  int rc = ORS_DONE;
  while (in < end) {
    unsigned b = *in;
    if (b < 0x80) {
      if (!room) {
        rc = ORS_OUTPUT_FULL;
        break;
      }
      *out++ = static_cast<unsigned char>(b);
      --room;
      ++in;
      continue;
    }
    unsigned ucs = mapped(byteValue(cs, b));
    // The length is worked out before writing because encodeUtf8 does not check room. An unmapped
    // byte needs just one, for '?'.
    size_t need = ucs < 0x80 ? 1 : ucs < 0x800 ? 2 : 3;
    if (need > room) {
      // ORS_OUTPUT_FULL means no byte of room is left. A character of three bytes with two left
      // gives ORS_INPUT_INCOMPLETE instead, and its input byte stays unread.
      rc = room ? ORS_INPUT_INCOMPLETE : ORS_OUTPUT_FULL;
      break;
    }
    out += encodeUtf8(ucs, out);
    room -= need;
    ++in;
  }
  *inputCount -= in - reinterpret_cast<const unsigned char *>(*input);
  *input = reinterpret_cast<const char *>(in);
  *output = reinterpret_cast<char *>(out);
  *outputCount = room;
  return rc;
}

// UTF-8 into a single-byte code set, ASCII-based or EBCDIC: the common case, with the
// characters below 0x80 looked up without decoding.
int utf8ToSingleByte(ors_cs &cs, const char **input, size_t *inputCount, char **output, size_t *outputCount) {
  auto *in = reinterpret_cast<const unsigned char *>(*input);
  auto *out = reinterpret_cast<unsigned char *>(*output);
  const unsigned char *end = in + *inputCount;
  unsigned char *outEnd = out + *outputCount;
  const bool ebcdic = cs.type == ORS_EBCDIC_SINGLE;
  int rc = ORS_DONE;
  while (in < end) {
    if (out == outEnd) {
      rc = ORS_OUTPUT_FULL;
      break;
    }
    unsigned b = *in;
    // An EBCDIC set takes the short path only for characters flagged in invar_ucs_to_eb; other
    // ASCII characters depend on the code set's table and go through encode.
    if (b < 0x80 && (!ebcdic || invar_ucs_to_eb[b])) {
      *out++ = ebcdic ? def_ucs_to_eb[b] : static_cast<unsigned char>(b);
      ++in;
      continue;
    }
    unsigned ucs;
    size_t used;
    if (decodeUtf8(in, end - in, ucs, used) == ORS_INPUT_INCOMPLETE) {
      rc = ORS_INPUT_INCOMPLETE;
      break;
    }
    // The result needs no check: the types that come here encode to exactly one byte, and the test
    // at the top of the loop has ensured room for it.
    encode(cs, ucs, out, 1);
    ++out;
    in += used;
  }
  *inputCount -= in - reinterpret_cast<const unsigned char *>(*input);
  *input = reinterpret_cast<const char *>(in);
  *outputCount = outEnd - out;
  *output = reinterpret_cast<char *>(out);
  return rc;
}

size_t textLength(const char *text) { return strlen(text); }
size_t textLength(const ors_wchar_t *text) { return ors_wcslen(text); }

// A whole-buffer conversion through a streaming converter, on a copy of the code set with its
// state reset; a conversion into the code set closes a double-byte section at the end.
template <class In, class Out>
long wholeBuffer(ors_cs *cs, const In *input, long length, Out *output, long size,
                 int (*stream)(ors_cs *, const In **, size_t *, Out **, size_t *), bool closesShift) {
  if (!input || !output || size <= 0) return 0;
  // The copy shares the loaded table but has its own shift state, so a caller's half-finished
  // stream on the same code set is not disturbed.
  ors_cs set = orDefault(cs);
  set.to_state = set.from_state = 0;
  // The added 1 takes in the terminating NUL, which is then converted like any other character:
  // "AB" counts as 3.
  size_t count = length < 0 ? textLength(input) + 1 : static_cast<size_t>(length), room = size;
  Out *out = output;
  // The converter's status is dropped. When the output fills up or the input ends inside a
  // character, the result covers just what was written.
  stream(&set, &input, &count, &out, &room);
  // A null input asks the converter for its reset, which adds the shift-in with the room left by
  // the first call.
  if (closesShift) stream(&set, nullptr, nullptr, &out, &room);
  return out - output;
}

}  // namespace
}  // namespace event_delivery::codeset

using namespace event_delivery::codeset;

extern "C" {

int ors_to_ucs2_r(ors_cs *cs, const char **input, size_t *input_count, ors_wchar_t **output, size_t *output_count) {
  ors_cs &set = orDefault(cs);
  if (!input || !*input) {
    set.to_state = 0;
    return ORS_DONE;
  }
  auto *in = reinterpret_cast<const unsigned char *>(*input);
  while (*input_count) {
    // Room is checked before decoding because decode may change to_state, and each unit takes
    // exactly one place.
    if (!*output_count) return ORS_OUTPUT_FULL;
    unsigned ucs;
    size_t used;
    // The input pointer still stands at the start of the cut character, so the caller can keep
    // those bytes and call again with more.
    if (decode(set, in, *input_count, ucs, used) == ORS_INPUT_INCOMPLETE) return ORS_INPUT_INCOMPLETE;
    in += used;
    *input = reinterpret_cast<const char *>(in);
    *input_count -= used;
    // A shift byte is consumed without using output.
    if (ucs == NOTHING) continue;
    *(*output)++ = static_cast<ors_wchar_t>(ucs);
    --*output_count;
  }
  return ORS_DONE;
}

int ors_from_ucs2_r(ors_cs *cs, const ors_wchar_t **input, size_t *input_count, char **output,
                    size_t *output_count) {
  ors_cs &set = orDefault(cs);
  // Ending a stream with a null input matters for mixed EBCDIC: without it, text that ends in
  // double-byte characters lacks its closing shift-in.
  if (!input || !*input) return resetFrom(set, output, output_count);
  while (*input_count) {
    size_t n = encode(set, **input, reinterpret_cast<unsigned char *>(*output), *output_count);
    // Neither the input position nor the shift state has moved, so the same character is tried
    // again on the next call.
    if (!n) return ORS_OUTPUT_FULL;
    *output += n;
    *output_count -= n;
    ++*input;
    --*input_count;
  }
  return ORS_DONE;
}

int ors_to_utf8_r(ors_cs *cs, const char **input, size_t *input_count, char **output, size_t *output_count) {
  ors_cs &set = orDefault(cs);
  if (!input || !*input) {
    set.to_state = 0;
    return ORS_DONE;
  }
  if (copiesBytes(set)) return copy(input, input_count, output, output_count);
  // Single-byte sets have no shift state, so the short loop can leave to_state alone.
  if (set.type == ORS_SINGLE_BYTE) return singleByteToUtf8(set, input, input_count, output, output_count);
  auto *in = reinterpret_cast<const unsigned char *>(*input);
  while (*input_count) {
    if (!*output_count) return ORS_OUTPUT_FULL;
    unsigned ucs;
    size_t used;
    int saved = set.to_state;
    if (decode(set, in, *input_count, ucs, used) == ORS_INPUT_INCOMPLETE) return ORS_INPUT_INCOMPLETE;
    if (ucs != NOTHING) {
      unsigned char bytes[3];
      size_t n = encodeUtf8(ucs, bytes);
      // The input moves on only after the character is stored, so one that does not fit is decoded
      // again on the next call.
      if (n > *output_count) {
        set.to_state = saved;
        return ORS_INPUT_INCOMPLETE;
      }
      memcpy(*output, bytes, n);
      *output += n;
      *output_count -= n;
    }
    in += used;
    *input = reinterpret_cast<const char *>(in);
    *input_count -= used;
  }
  return ORS_DONE;
}

int ors_from_utf8_r(ors_cs *cs, const char **input, size_t *input_count, char **output, size_t *output_count) {
  ors_cs &set = orDefault(cs);
  if (!input || !*input) return resetFrom(set, output, output_count);
  if (copiesBytes(set)) return copy(input, input_count, output, output_count);
  if (set.type == ORS_SINGLE_BYTE || set.type == ORS_EBCDIC_SINGLE)
    return utf8ToSingleByte(set, input, input_count, output, output_count);
  auto *in = reinterpret_cast<const unsigned char *>(*input);
  while (*input_count) {
    unsigned ucs;
    size_t used;
    // A character split between two input buffers stops here unread; the caller must pass its
    // first bytes again, together with the rest.
    if (decodeUtf8(in, *input_count, ucs, used) == ORS_INPUT_INCOMPLETE) return ORS_INPUT_INCOMPLETE;
    size_t n = encode(set, ucs, reinterpret_cast<unsigned char *>(*output), *output_count);
    if (!n) return ORS_OUTPUT_FULL;
    *output += n;
    *output_count -= n;
    in += used;
    *input = reinterpret_cast<const char *>(in);
    *input_count -= used;
  }
  return ORS_DONE;
}

long ors_to_utf8(ors_cs *cs, const char *input, long length, char *output, long size) {
  return wholeBuffer(cs, input, length, output, size, ors_to_utf8_r, false);
}

long ors_from_utf8(ors_cs *cs, const char *input, long length, char *output, long size) {
  return wholeBuffer(cs, input, length, output, size, ors_from_utf8_r, true);
}

long ors_to_ucs2(ors_cs *cs, const char *input, long length, ors_wchar_t *output, long size) {
  return wholeBuffer(cs, input, length, output, size, ors_to_ucs2_r, false);
}

long ors_from_ucs2(ors_cs *cs, const ors_wchar_t *input, long length, char *output, long size) {
  return wholeBuffer(cs, input, length, output, size, ors_from_ucs2_r, true);
}

char *ors_tou_alloc(ors_cs *cs, const char *input, long length, long *count) {
  // Unlike the whole-buffer calls, a negative length leaves the NUL out here, so it is not counted
  // in *count.
  if (length < 0) length = input ? static_cast<long>(strlen(input)) : 0;
  // One input byte yields at most one character of three UTF-8 bytes, so the last byte stays free
  // for the terminator even when the text fills the rest.
  auto *buffer = static_cast<char *>(doMalloc(3 * length + 1));
  long n = input ? ors_to_utf8(cs, input, length, buffer, 3 * length + 1) : 0;
  buffer[n] = 0;
  if (count) *count = n;
  return buffer;
}

char *ors_fromu_alloc(ors_cs *cs, const char *input, long length, long *count) {
  if (length < 0) length = input ? static_cast<long>(strlen(input)) : 0;
  auto *buffer = static_cast<char *>(doMalloc(2 * length + 1));
  // The size passed leaves out the terminator's byte. A two-byte UTF-8 character alone in a
  // double-byte section just fits in 2 * 2 bytes: shift-out, two bytes, shift-in. A length of 0
  // gives size 0, for which the conversion returns 0 and the result is an empty string.
  long n = input ? ors_from_utf8(cs, input, length, buffer, 2 * length) : 0;
  buffer[n] = 0;
  if (count) *count = n;
  return buffer;
}

// Buffers from the two allocating converters come from doMalloc, so they must be released here and
// not with free.
void ors_free(void *buffer) { doFree(buffer); }

}  // extern "C"
