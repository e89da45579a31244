/*
 * Builds JSON text by appending to strings, without a document tree. jsonString does the quoting,
 * and JsonObject uses it for keys and text values while it collects its members in body_. Arrays
 * and nested objects are made first and then put in as finished text.
 */
#include "platform/cli/internal/Json.h"

#include <cstdio>

namespace dorv_cli {

namespace {
// The length of the well-formed UTF-8 sequence at the start of `text`, or 0.
size_t utf8Length(std::string_view text) {
  // Goes through unsigned char because plain char may be signed, which would make the range tests
  // fail. The text must not be empty, which jsonString's loop ensures.
  const auto b = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = b(0);
  // Continuation bytes 0x80..0xbf cannot start a sequence, 0xc0 and 0xc1 could only start overlong
  // forms, and from 0xf5 on the code point would be too large: all give 0.
  size_t length = lead < 0x80 ? 1 : lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3
                : lead >= 0xf0 && lead <= 0xf4 ? 4 : 0;
  if (length == 0 || text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i)
    if ((b(i) & 0xc0) != 0x80) return 0;
  // No overlong forms, surrogates or code points beyond U+10FFFF.
  if ((lead == 0xe0 && b(1) < 0xa0) || (lead == 0xed && b(1) > 0x9f) || (lead == 0xf0 && b(1) < 0x90) ||
      (lead == 0xf4 && b(1) > 0x8f))
    return 0;
  return length;
}
}  // namespace

// Bytes that are no UTF-8 become U+FFFD, so the output is always valid JSON text.
std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (size_t at = 0; at < text.size();) {
    const size_t length = utf8Length(text.substr(at));
    if (length == 0) {
      out += "\\ufffd";
      // Moves on by one byte only, so a good character after a broken sequence survives: e2 82 41
      // gives two replacements and then "A".
      ++at;
      continue;
    }
    if (length > 1) {
      out += text.substr(at, length);
      at += length;
      continue;
    }
    const char ch = text[at++];
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

// The items must be JSON text already: strings have to go through jsonString first.
std::string jsonArray(const std::vector<std::string> &items) {
  std::string s = "[";
  for (size_t i = 0; i < items.size(); ++i) s += (i ? "," : "") + items[i];
  return s + "]";
}

// Writes the comma before each member but the first, judged by body_ being empty. A key added
// twice appears twice.
void JsonObject::key(std::string_view k) {
  if (!body_.empty()) body_ += ",";
  body_ += jsonString(k) + ":";
}

// Returns the object itself so that calls can be chained.
JsonObject &JsonObject::add(std::string_view k, std::string_view value) {
  key(k);
  body_ += jsonString(value);
  return *this;
}

JsonObject &JsonObject::add(std::string_view k, int64_t value) {
  key(k);
  body_ += std::to_string(value);
  return *this;
}

JsonObject &JsonObject::add(std::string_view k, bool value) {
  key(k);
  body_ += value ? "true" : "false";
  return *this;
}

// Puts the text in unquoted and unchecked, so the caller must pass one complete JSON value, such
// as the result of jsonArray.
JsonObject &JsonObject::addRaw(std::string_view k, std::string_view json) {
  key(k);
  body_ += json;
  return *this;
}

}  // namespace dorv_cli
