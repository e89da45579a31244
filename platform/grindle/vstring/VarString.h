#pragma once
// Variable-length strings of the engine-file library.
//
// A variable string is one heap record: a fixed 44-byte header followed by the text,
// NUL-terminated. Callers may read and write three things in place:
//   - the text, starting at byte 44 (zel_VarStringText); writing a NUL into it shortens
//     the text, since the library measures the text anew on every call;
//   - the error flag, bit 28 (ZEL_VARSTRING_ERROR) of the first 32-bit word;
//   - the length-limit word at byte 40: 0 means no limit, otherwise every edit that would
//     make the text longer keeps only its first `limit` characters (not an error).
//
// Every edit takes the record and returns the record to use from then on (it may have
// moved); passing a null record to an edit starts a new empty record. An edit that gets a
// bad argument, or that cannot get memory, sets the error flag and leaves the text as it
// was. The flag stays set until the caller clears it; edits still work while it is set.
//
// Offsets and counts are 0-based byte positions. Letters are ASCII; hexadecimal digits
// are written in lower case.
#include <cstddef>
#include <cstdint>

struct zel_VarString {
  std::uint32_t flags;           // bit 28: the error flag
  std::uint32_t magic;           // ZEL_VARSTRING_MAGIC while the record is alive
  std::uint32_t capacity;        // characters the record holds without growing
  std::uint32_t reserved[7];     // keeps the limit word at byte 40 and the text at 44
  std::uint32_t lengthLimit;     // 0 = none
};
static_assert(sizeof(zel_VarString) == 44, "the text of a variable string starts at byte 44");

inline constexpr std::uint32_t ZEL_VARSTRING_ERROR = 0x10000000;
inline constexpr std::uint32_t ZEL_VARSTRING_MAGIC = 0x5A565352;

// Results of zel_checkVarString.
inline constexpr int ZEL_VARSTRING_OK = 0;
inline constexpr int ZEL_VARSTRING_NULL = 1;       // no record
inline constexpr int ZEL_VARSTRING_CORRUPT = 2;    // not a live record of this library

inline char *zel_VarStringText(zel_VarString *record) {
  return reinterpret_cast<char *>(record) + sizeof(zel_VarString);
}
inline const char *zel_VarStringText(const zel_VarString *record) {
  return reinterpret_cast<const char *>(record) + sizeof(zel_VarString);
}

// Creation and deletion. Creation gives null only when memory is exhausted. A null text
// makes an empty string.
zel_VarString *zel_createVarString(std::uint32_t capacity);
zel_VarString *zel_createVarStringFromString(const char *text);
void zel_deleteVarString(zel_VarString *record);

// 0 (ZEL_VARSTRING_OK) for a live record, ZEL_VARSTRING_NULL or ZEL_VARSTRING_CORRUPT
// otherwise.
int zel_checkVarString(const zel_VarString *record);

// Length of a C string; 0 for null.
std::size_t zel_strlen(const char *text);

// Appending. A null text is a bad argument.
zel_VarString *zel_addString2VarString(zel_VarString *record, const char *text);
// At most `count` characters of the text (fewer when it ends sooner).
zel_VarString *zel_addStringN2VarString(zel_VarString *record, const char *text,
                                        std::size_t count);
// Exactly this one byte; NUL is a bad argument.
zel_VarString *zel_addChar2VarString(zel_VarString *record, char character);
// The digits of the value in base 2 to 36, at least `width` of them (padded with '0').
zel_VarString *zel_addLong2VarString(zel_VarString *record, unsigned long value,
                                     unsigned width, unsigned base);
// The digits of the value in base 2 to 36, without padding.
zel_VarString *zel_addInt2VarString(zel_VarString *record, unsigned long value,
                                    unsigned base);

// Inserts the text so that it starts at `offset` (0 puts it in front; the text's length
// appends it). An offset past the end is a bad argument.
zel_VarString *zel_insertInVarString(zel_VarString *record, const char *text,
                                     std::size_t offset);

// Replaces occurrences of `from`, left to right and without overlap, by `to` (null is the
// empty text); `maxCount` 0 replaces every occurrence. An empty or null `from` is a bad
// argument.
zel_VarString *zel_VarStringSubstitute(zel_VarString *record, const char *from,
                                       const char *to, unsigned maxCount);

// Removes up to `count` characters from `offset`; what lies past the end is ignored.
zel_VarString *zel_VarStringRemove(zel_VarString *record, std::size_t offset,
                                   std::size_t count);

zel_VarString *zel_VarStringToLower(zel_VarString *record);
zel_VarString *zel_VarStringToUpper(zel_VarString *record);

// Pads the text on the left with `pad` up to `width` characters; a longer text is kept
// whole. A NUL pad is a bad argument.
zel_VarString *zel_VarStringJustify(zel_VarString *record, std::size_t width, char pad);

// Remove the blanks (0x20) at the front or at the end.
zel_VarString *zel_VarStringStripLeading(zel_VarString *record);
zel_VarString *zel_VarStringStripTrailing(zel_VarString *record);

// Gives the record room for exactly `capacity` characters; a longer text is cut to it.
zel_VarString *zel_changeVarString(zel_VarString *record, std::uint32_t capacity);

// Makes the record private to the caller. Records of this library are never shared, so
// the record itself is returned.
zel_VarString *zel_breakRefVarString(zel_VarString *record);

// Searches: the offset of the first (or last) occurrence of `text` that starts at or
// after `from`, -1 when there is none or the text is null.
long zel_VarStringIndexOf(const zel_VarString *record, const char *text, std::size_t from);
long zel_VarStringLastIndexOf(const zel_VarString *record, const char *text,
                              std::size_t from);

// Comparisons as strcmp: negative, 0 or positive. A null text compares as the empty one.
int zel_cmpVarVarString(const zel_VarString *left, const zel_VarString *right);
int zel_cmpVarString(const zel_VarString *record, const char *text);
