/*
 * Keeps a growable text and its header in one malloc block and implements the edits on it. Edits
 * that can lengthen the text end in splice, which grows the block, moves the tail, copies the new
 * characters in and applies the length limit; case changes and the removal of trailing blanks
 * write in place. Growth can move the block, so the pointer an edit returns replaces the one
 * passed in.
 */
#include "platform/grindle/vstring/VarString.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

namespace {

// The capacity is stored in 32 bits, so a longer text could not be recorded.
constexpr std::size_t kMaxLength = std::numeric_limits<std::uint32_t>::max();

std::size_t textLength(const zel_VarString *record) {
  return std::strlen(zel_VarStringText(record));
}

// The block holds the header, the text and one byte for the NUL. Only the header and the first
// text byte are set, which gives an empty string with no error flag and no limit.
zel_VarString *allocate(std::uint32_t capacity) {
  void *memory = std::malloc(sizeof(zel_VarString) + std::size_t{capacity} + 1);
  if (memory == nullptr) return nullptr;
  auto *record = static_cast<zel_VarString *>(memory);
  std::memset(record, 0, sizeof(zel_VarString));
  record->magic = ZEL_VARSTRING_MAGIC;
  record->capacity = capacity;
  zel_VarStringText(record)[0] = '\0';
  return record;
}

zel_VarString *fail(zel_VarString *record) {
  record->flags |= ZEL_VARSTRING_ERROR;
  return record;
}

// Moves the record to a block with room for `capacity` characters; null when memory is
// exhausted, in which case the old record is untouched.
zel_VarString *resize(zel_VarString *record, std::uint32_t capacity) {
  // realloc keeps header and text; before shrinking, the caller must have put a NUL within the
  // smaller capacity.
  void *memory = std::realloc(record, sizeof(zel_VarString) + std::size_t{capacity} + 1);
  if (memory == nullptr) return nullptr;
  record = static_cast<zel_VarString *>(memory);
  record->capacity = capacity;
  return record;
}

// Cuts only a text that is longer than the limit, so the write stays inside the text. With limit
// 5, "XYabcde" becomes "XYabc".
void applyLimit(zel_VarString *record) {
  if (record->lengthLimit != 0 && textLength(record) > record->lengthLimit)
    zel_VarStringText(record)[record->lengthLimit] = '\0';
}

bool pointsInto(const zel_VarString *record, const char *text) {
  const char *begin = zel_VarStringText(record);
  // std::less_equal orders even pointers into unrelated blocks, for which the built-in operator
  // promises no consistent result.
  std::less_equal<const char *> le;
  return le(begin, text) && le(text, begin + record->capacity);
}

// Replaces `removed` characters at `offset` (both within the text) by `count` characters
// of `text`. Every edit that changes the text's length ends here.
zel_VarString *splice(zel_VarString *record, std::size_t offset, std::size_t removed,
                      const char *text, std::size_t count) {
  if (record == nullptr && (record = allocate(0)) == nullptr) return nullptr;
  std::string copy;
  // Text taken from the record itself is copied first, since resize may free the block it lies in
  // and memmove may shift it.
  if (count != 0 && pointsInto(record, text)) {
    copy.assign(text, count);
    text = copy.data();
  }
  const std::size_t length = textLength(record);
  const std::size_t newLength = length - removed + count;
  if (newLength > kMaxLength) return fail(record);
  if (newLength > record->capacity) {
    zel_VarString *moved = resize(record, static_cast<std::uint32_t>(newLength));
    if (moved == nullptr) return fail(record);
    record = moved;
  }
  char *chars = zel_VarStringText(record);
  // The extra 1 carries the NUL along with the tail. Inserting "b" at 1 in "ac" moves 2 bytes, 'c'
  // and the NUL, from 1 to 2, then writes 'b' at 1. The tail has to move before the copy, which
  // could overwrite it.
  std::memmove(chars + offset + count, chars + offset + removed, length - offset - removed + 1);
  if (count != 0) std::memcpy(chars + offset, text, count);
  applyLimit(record);
  return record;
}

zel_VarString *append(zel_VarString *record, const char *text, std::size_t count) {
  return splice(record, record != nullptr ? textLength(record) : 0, 0, text, count);
}

// Runs one edit on the record, or on a new empty one when none is given.
template <class Edit>
zel_VarString *edit(zel_VarString *record, Edit &&change) {
  if (record == nullptr && (record = allocate(0)) == nullptr) return nullptr;
  return change(record);
}

// A null record gives a new empty one with the flag set, or null when memory is exhausted.
zel_VarString *badArgument(zel_VarString *record) { return edit(record, fail); }

zel_VarString *changeCase(zel_VarString *record, int (*convert)(int)) {
  return edit(record, [&](zel_VarString *r) {
    // The cast to unsigned char matters because the C functions are undefined for negative values
    // other than EOF. The length stays the same, so no splice is needed.
    for (char *c = zel_VarStringText(r); *c != '\0'; ++c)
      *c = static_cast<char>(convert(static_cast<unsigned char>(*c)));
    return r;
  });
}

std::string digits(unsigned long value, unsigned width, unsigned base) {
  std::string reversed;
  // Digits come out lowest first, at least one, so that 0 gives "0". For 4096 with width 6 and
  // base 16 they are "0001", padded to "000100" and returned reversed as "001000".
  do {
    reversed.push_back("0123456789abcdefghijklmnopqrstuvwxyz"[value % base]);
    value /= base;
  } while (value != 0);
  while (reversed.size() < width) reversed.push_back('0');
  return {reversed.rbegin(), reversed.rend()};
}

}  // namespace

zel_VarString *zel_createVarString(std::uint32_t capacity) { return allocate(capacity); }

zel_VarString *zel_createVarStringFromString(const char *text) {
  const std::size_t length = zel_strlen(text);
  if (length > kMaxLength) return nullptr;
  zel_VarString *record = allocate(static_cast<std::uint32_t>(length));
  // Length 0 covers a null text, which must not reach memcpy; allocate has already written the
  // NUL.
  if (record != nullptr && length != 0) std::memcpy(zel_VarStringText(record), text, length + 1);
  return record;
}

void zel_deleteVarString(zel_VarString *record) {
  if (record == nullptr) return;
  record->magic = 0;
  std::free(record);
}

int zel_checkVarString(const zel_VarString *record) {
  if (record == nullptr) return ZEL_VARSTRING_NULL;
  return record->magic == ZEL_VARSTRING_MAGIC ? ZEL_VARSTRING_OK : ZEL_VARSTRING_CORRUPT;
}

std::size_t zel_strlen(const char *text) { return text == nullptr ? 0 : std::strlen(text); }

zel_VarString *zel_addString2VarString(zel_VarString *record, const char *text) {
  if (text == nullptr) return badArgument(record);
  return append(record, text, std::strlen(text));
}

zel_VarString *zel_addStringN2VarString(zel_VarString *record, const char *text,
                                        std::size_t count) {
  if (text == nullptr) return badArgument(record);
  return append(record, text, strnlen(text, count));
}

zel_VarString *zel_addChar2VarString(zel_VarString *record, char character) {
  if (character == '\0') return badArgument(record);
  return append(record, &character, 1);
}

zel_VarString *zel_addLong2VarString(zel_VarString *record, unsigned long value,
                                     unsigned width, unsigned base) {
  // Must come before digits: base 0 would divide by zero, base 1 would never bring a nonzero value
  // down to 0, and above 36 there are no digit characters.
  if (base < 2 || base > 36) return badArgument(record);
  const std::string text = digits(value, width, base);
  return append(record, text.data(), text.size());
}

zel_VarString *zel_addInt2VarString(zel_VarString *record, unsigned long value,
                                    unsigned base) {
  return zel_addLong2VarString(record, value, 0, base);
}

zel_VarString *zel_insertInVarString(zel_VarString *record, const char *text,
                                     std::size_t offset) {
  return edit(record, [&](zel_VarString *r) {
    if (text == nullptr || offset > textLength(r)) return fail(r);
    return splice(r, offset, 0, text, std::strlen(text));
  });
}

zel_VarString *zel_VarStringSubstitute(zel_VarString *record, const char *from,
                                       const char *to, unsigned maxCount) {
  return edit(record, [&](zel_VarString *r) {
    if (from == nullptr || *from == '\0') return fail(r);
    const std::string_view pattern(from);
    const std::string_view replacement(to == nullptr ? "" : to);
    const std::string_view text(zel_VarStringText(r));
    // The result is built apart because the view reads the record's own characters until splice
    // replaces them.
    std::string result;
    std::size_t done = 0;
    std::size_t replaced = 0;
    for (std::size_t at = text.find(pattern); at != std::string_view::npos;
         at = text.find(pattern, done)) {
      if (maxCount != 0 && replaced == maxCount) break;
      result.append(text.substr(done, at - done)).append(replacement);
      // The search goes on behind the match in the old text, so replacements are not searched
      // again. In "aaa", replacing "aa" by "b" matches at 0, sets done to 2 and appends the rest
      // "a", giving "ba".
      done = at + pattern.size();
      ++replaced;
    }
    if (replaced == 0) return r;
    result.append(text.substr(done));
    return splice(r, 0, text.size(), result.data(), result.size());
  });
}

zel_VarString *zel_VarStringRemove(zel_VarString *record, std::size_t offset,
                                   std::size_t count) {
  return edit(record, [&](zel_VarString *r) {
    const std::size_t length = textLength(r);
    if (offset >= length) return r;
    // Comparing with length - offset avoids the overflow that adding offset and count could cause.
    // In "abc", offset 1 and count 99 remove 2 characters.
    return splice(r, offset, count < length - offset ? count : length - offset, "", 0);
  });
}

zel_VarString *zel_VarStringToLower(zel_VarString *record) {
  return changeCase(record, std::tolower);
}

zel_VarString *zel_VarStringToUpper(zel_VarString *record) {
  return changeCase(record, std::toupper);
}

zel_VarString *zel_VarStringJustify(zel_VarString *record, std::size_t width, char pad) {
  return edit(record, [&](zel_VarString *r) {
    if (pad == '\0') return fail(r);
    const std::size_t length = textLength(r);
    if (length >= width) return r;
    const std::string padding(width - length, pad);
    return splice(r, 0, 0, padding.data(), padding.size());
  });
}

zel_VarString *zel_VarStringStripLeading(zel_VarString *record) {
  return edit(record, [&](zel_VarString *r) {
    const char *text = zel_VarStringText(r);
    return splice(r, 0, std::strspn(text, " "), "", 0);
  });
}

zel_VarString *zel_VarStringStripTrailing(zel_VarString *record) {
  return edit(record, [&](zel_VarString *r) {
    char *text = zel_VarStringText(r);
    std::size_t length = std::strlen(text);
    while (length != 0 && text[length - 1] == ' ') --length;
    text[length] = '\0';
    return r;
  });
}

zel_VarString *zel_changeVarString(zel_VarString *record, std::uint32_t capacity) {
  return edit(record, [&](zel_VarString *r) {
    // Cut before the resize, so that the NUL lies inside the smaller block realloc keeps.
    if (textLength(r) > capacity) zel_VarStringText(r)[capacity] = '\0';
    zel_VarString *moved = resize(r, capacity);
    return moved != nullptr ? moved : fail(r);
  });
}

zel_VarString *zel_breakRefVarString(zel_VarString *record) {
  return edit(record, [](zel_VarString *r) { return r; });
}

long zel_VarStringIndexOf(const zel_VarString *record, const char *text, std::size_t from) {
  if (record == nullptr || text == nullptr) return -1;
  const std::string_view chars(zel_VarStringText(record));
  const std::size_t at = from > chars.size() ? std::string_view::npos : chars.find(text, from);
  return at == std::string_view::npos ? -1 : static_cast<long>(at);
}

long zel_VarStringLastIndexOf(const zel_VarString *record, const char *text,
                              std::size_t from) {
  if (record == nullptr || text == nullptr) return -1;
  const std::string_view chars(zel_VarStringText(record));
  // The last occurrence overall decides: if it starts before from, no other can start at or after
  // it. In "abcabc", "bc" is found at 4, so from 5 gives -1.
  const std::size_t at = chars.rfind(text);
  return at == std::string_view::npos || at < from ? -1 : static_cast<long>(at);
}

int zel_cmpVarVarString(const zel_VarString *left, const zel_VarString *right) {
  return zel_cmpVarString(left, right == nullptr ? nullptr : zel_VarStringText(right));
}

int zel_cmpVarString(const zel_VarString *record, const char *text) {
  // A null record compares as the empty text too, so two nulls are equal.
  return std::strcmp(record == nullptr ? "" : zel_VarStringText(record),
                     text == nullptr ? "" : text);
}
