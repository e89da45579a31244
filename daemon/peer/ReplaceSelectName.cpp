#include "daemon/peer/ReplaceSelectName.h"

namespace {

void skipBlanks(std::string_view &text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
}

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
  if (select.empty() || (select.front() != '"' && select.front() != '\'')) return std::nullopt;
  const char quote = select.front();
  select.remove_prefix(1);
  const size_t close = select.find(quote);
  if (close == std::string_view::npos) return std::nullopt;
  std::string name(select.substr(0, close));
  select.remove_prefix(close + 1);
  skipBlanks(select);
  if (!select.empty()) return std::nullopt;
  return name;
}
