#pragma once
// Reading of the cluster home's line-oriented configuration files: blank-separated fields,
// '#' to the end of the line is a comment, empty lines are skipped.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace dorv_hub {

struct ConfigLine {
  unsigned lineNumber;
  std::vector<std::string> fields;  // never empty
  // Throws ConfigError "line N: <why>".
  [[noreturn]] void fail(const std::string &why) const;
  // A decimal number within [low, high], or fail().
  uint32_t number(const std::string &text, uint32_t low, uint32_t high) const;
};

void forEachConfigLine(std::istream &in, const std::function<void(const ConfigLine &)> &fn);

}  // namespace dorv_hub
