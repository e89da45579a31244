/*
 * Parses trace specifications into settings and matches names against their patterns.
 * parseTraceSpec() cuts the text at commas, splits each item at its first colon and first equals
 * sign, and gives up on the whole text at the first bad item, so a caller never gets part of a
 * specification.
 */
#include "platform/base/TraceSettings.h"

#include <cctype>

namespace dorv_base {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool read_level(std::string_view text, unsigned &level) {
  // At most three digits keep the sum far from overflow; 256 to 999 are then refused by the final
  // comparison.
  if (text.empty() || text.size() > 3) return false;
  level = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    level = level * 10 + static_cast<unsigned>(c - '0');
  }
  return level <= 255;
}

}  // namespace

bool isTraceName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.' && c != '-') return false;
  }
  return true;
}

bool traceNameMatches(std::string_view pattern, std::string_view name) {
  return pattern == "*" || pattern == name;
}

std::optional<std::vector<TraceSetting>> parseTraceSpec(std::string_view spec) {
  std::vector<TraceSetting> settings;
  if (trim(spec).empty()) return std::nullopt;
  while (true) {
    size_t comma = spec.find(',');
    std::string_view item = spec.substr(0, comma);
    size_t colon = item.find(':'), equals = item.find('=');
    // A trailing comma leaves an empty last item, which fails here, as does "a=1:b", whose equals
    // sign precedes the colon.
    if (colon == std::string_view::npos || equals == std::string_view::npos || equals < colon) return std::nullopt;
    std::string_view component = trim(item.substr(0, colon));
    std::string_view category = trim(item.substr(colon + 1, equals - colon - 1));
    TraceSetting s;
    if (!read_level(trim(item.substr(equals + 1)), s.level)) return std::nullopt;
    // isTraceName() refuses "*", so the wildcard is let through first.
    for (std::string_view name : {component, category}) {
      if (name != "*" && !isTraceName(name)) return std::nullopt;
    }
    s.component = component;
    s.category = category;
    settings.push_back(std::move(s));
    if (comma == std::string_view::npos) break;
    spec.remove_prefix(comma + 1);
  }
  return settings;
}

}  // namespace dorv_base
