/*
 * Parses an event text into a map by splitting it into tokens and then splitting the middle tokens
 * into key and value, and separately turns severity names into weights.
 */
#include "Tessik/appl/EventMap.h"

#include <vector>

namespace vek_tessik {
namespace {

// The tokens between the ";" outside double quotes, without the quotes; empty ones dropped.
std::vector<std::string> tokensOf(const std::string &text) {
  std::vector<std::string> tokens;
  std::string token;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      if (!token.empty()) tokens.push_back(token);
      token.clear();
    } else {
      token += c;
    }
  }
  // The text after the last semicolon has no separator to push it, so it is added here.
  if (!token.empty()) tokens.push_back(token);
  return tokens;
}

}  // namespace

eventmap::eventmap(const std::string &text) {
  std::vector<std::string> tokens = tokensOf(text);
  if (tokens.empty()) return;
  (*this)["event"] = tokens.front();
  // With class;a=1;END there are three tokens, so only i = 1 is read as a pair.
  for (size_t i = 1; i + 1 < tokens.size(); ++i) {
    // Splits at the first equals sign, so msg=a=b gives msg the value a=b; a repeated key keeps
    // its last value.
    size_t equals = tokens[i].find('=');
    if (equals == std::string::npos) continue;
    (*this)[tokens[i].substr(0, equals)] = tokens[i].substr(equals + 1);
  }
}

std::string eventmap::valueOf(const std::string &key) const {
  auto found = find(key);
  return found == end() ? std::string() : found->second;
}

std::ostream &operator<<(std::ostream &out, const eventmap &map) {
  for (const auto &[key, value] : map) out << key << "=" << value << "\n";
  return out;
}

uint32_t severityWeight(const std::string &severity) {
  static const std::map<std::string, uint32_t> weights = {{"UNKNOWN", 256},  {"HARMLESS", 512},
                                                          {"WARNING", 1024}, {"MINOR", 2048},
                                                          {"CRITICAL", 4096}, {"FATAL", 8192}};
  auto found = weights.find(severity);
  return found == weights.end() ? 256 : found->second;
}

}  // namespace vek_tessik
