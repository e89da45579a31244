/*
 * Trims, splits and upper-cases text byte by byte, with the character classes of the current C
 * locale.
 */
#include "engine/config/ZelConfigText.h"

#include <algorithm>
#include <cctype>

namespace {
// The cast matters: std::isspace is undefined for a negative char, which a byte above 0x7F may be.
bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
}  // namespace

std::string ZelConfigText::stripLeading(const std::string &text) {
  const auto first = std::find_if_not(text.begin(), text.end(), isBlank);
  return std::string(first, text.end());
}

std::string ZelConfigText::stripTrailing(const std::string &text) {
  // The reverse iterator's base() is the position just after the last non-blank, so "ab  " is cut
  // at 2 and an all-blank text becomes empty.
  const auto last = std::find_if_not(text.rbegin(), text.rend(), isBlank);
  return std::string(text.begin(), last.base());
}

std::string ZelConfigText::strip(const std::string &text) { return stripTrailing(stripLeading(text)); }

std::string ZelConfigText::upperCase(std::string text) {
  for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::vector<std::string> ZelConfigText::words(const std::string &text) {
  std::vector<std::string> result;
  auto at = text.begin();
  // Runs of blanks are skipped here, so no empty word arises: " a  b " gives "a" and "b".
  while ((at = std::find_if_not(at, text.end(), isBlank)) != text.end()) {
    const auto end = std::find_if(at, text.end(), isBlank);
    result.emplace_back(at, end);
    at = end;
  }
  return result;
}

bool ZelConfigText::isComment(const std::string &line) {
  const std::string text = stripLeading(line);
  return text.empty() || text.front() == '*';
}
