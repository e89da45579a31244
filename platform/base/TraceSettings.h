#pragma once
// Trace specifications: comma-separated settings "component:category=level", where a
// component or category of "*" stands for every one, such as
// "*:Errors=255,_RMF:Info=2,_QWM:Info=1". Later settings override earlier ones.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorv_base {

struct TraceSetting {
  std::string component;  // a name or "*"
  std::string category;   // a name or "*"
  unsigned level = 0;     // 0 (off) to 255
  bool operator==(const TraceSetting &) const = default;
};

// The settings of a trace specification, or nullopt when any part of it cannot be read (names are
// letters, digits, '_', '.' and '-'; blanks around the parts are allowed).
std::optional<std::vector<TraceSetting>> parseTraceSpec(std::string_view spec);

// True when `pattern` ("*" or a name) names `name`.
bool traceNameMatches(std::string_view pattern, std::string_view name);

// True when `name` can be a component or category name.
bool isTraceName(std::string_view name);

}  // namespace dorv_base
