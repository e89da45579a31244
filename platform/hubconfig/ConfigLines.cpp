/*
 * Splits configuration text into numbered lines of blank-separated fields and hands each line that
 * has any to the caller's function, which reports bad content through the line it was given.
 */
#include "platform/hubconfig/internal/ConfigLines.h"

#include <istream>
#include <sstream>

#include "platform/hubconfig/ClusterConfig.h"

namespace dorv_hub {

void ConfigLine::fail(const std::string &why) const {
  throw ConfigError("line " + std::to_string(lineNumber) + ": " + why);
}

uint32_t ConfigLine::number(const std::string &text, uint32_t low, uint32_t high) const {
  // Ten digits at most keep stoull from overflowing; 4294967296 still parses and is then refused
  // by the range check, not wrapped by the cast.
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
    fail("'" + text + "' is not a number");
  uint64_t v = std::stoull(text);
  if (v < low || v > high)
    fail(text + " is outside " + std::to_string(low) + ".." + std::to_string(high));
  return static_cast<uint32_t>(v);
}

void forEachConfigLine(std::istream &in, const std::function<void(const ConfigLine &)> &fn) {
  std::string text;
  unsigned number = 0;
  while (std::getline(in, text)) {
    // Counted before blank and comment lines are dropped, so errors give the file's own line
    // number.
    ++number;
    if (auto hash = text.find('#'); hash != std::string::npos) text.erase(hash);
    std::istringstream words(text);
    ConfigLine line{number, {}};
    for (std::string w; words >> w;) line.fields.push_back(w);
    if (!line.fields.empty()) fn(line);
  }
}

}  // namespace dorv_hub
