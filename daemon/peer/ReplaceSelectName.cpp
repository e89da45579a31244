/*
 * Takes quoted values out of select strings by scanning the text. replaceSelectName accepts one
 * form only and eats its view from the front, so leftover text means no match; replaceSelectValues
 * searches anywhere in the string.
 */
#include "daemon/peer/ReplaceSelectName.h"

#include <algorithm>

namespace {

void skipBlanks(std::string_view &text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
}

// On a mismatch text is left unchanged; a text shorter than expected simply compares unequal.
bool take(std::string_view &text, std::string_view expected) {
  if (text.substr(0, expected.size()) != expected) return false;
  text.remove_prefix(expected.size());
  return true;
}

}  // namespace

std::optional<std::string> replaceSelectName(std::string_view select) {
  skipBlanks(select);
  if (!take(select, "Name")) return std::nullopt;
  skipBlanks(select);
  if (!take(select, "==")) return std::nullopt;
  skipBlanks(select);
  if (!take(select, "\"")) return std::nullopt;
  const size_t close = select.find('"');
  if (close == std::string_view::npos) return std::nullopt;
  std::string name(select.substr(0, close));
  select.remove_prefix(close + 1);
  skipBlanks(select);
  if (!select.empty()) return std::nullopt;
  return name;
}

std::vector<std::string> replaceSelectValues(std::string_view select, std::string_view attribute, bool every) {
  std::vector<std::string> values;
  const std::string search = std::string(attribute) + "==";
  for (size_t at = select.find(search); at != std::string_view::npos; at = select.find(search, at)) {
    // With attribute A and the text A=="x", the match is at 0, start is 0+3+1=4, end is 5 and the
    // value is x. The min keeps substr in range when nothing follows "==".
    const size_t start = std::min(select.size(), at + search.size() + 1);
    size_t end = select.find_first_of("'\"", start);
    if (end == std::string_view::npos) end = select.size();
    values.emplace_back(select.substr(start, end - start));
    if (!every) break;
    at = end;
  }
  return values;
}
