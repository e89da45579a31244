/*
 * Reads a resource handle from text, one hexadecimal number for each word, in a single pass from
 * left to right. Any misfit gives nothing, never a partly filled handle.
 */
#include "platform/registry/select/internal/HandleText.h"

#include <cctype>

namespace dorv_select {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::optional<HandleWords> parse_handle_text(std::string_view text) {
  HandleWords words{};
  size_t i = 0;
  for (size_t w = 0; w < words.size(); ++w) {
    const size_t start = i;
    while (i < text.size() && is_blank(text[i])) ++i;
    if (w > 0 && i == start) return std::nullopt;  // numbers must be separated by blanks
    // The prefix is optional, but digits must follow: "0x" alone is refused below.
    if (text.substr(i, 2) == "0x" || text.substr(i, 2) == "0X") i += 2;
    const uint64_t limit = w < 2 ? 0xFFFFu : 0xFFFFFFFFu;
    uint64_t value = 0;
    size_t digits = 0;
    for (; i < text.size() && hex_digit(text[i]) >= 0; ++i, ++digits) {
      value = value * 16 + static_cast<uint64_t>(hex_digit(text[i]));
      // Checked after each digit, so the value cannot overflow 64 bits however many digits follow.
      if (value > limit) return std::nullopt;
    }
    if (digits == 0) return std::nullopt;
    words[w] = static_cast<uint32_t>(value);
  }
  while (i < text.size() && is_blank(text[i])) ++i;
  // Refuses anything left over, such as one number too many.
  if (i != text.size()) return std::nullopt;
  return words;
}

}  // namespace dorv_select
