#pragma once
// Preference and target arithmetic of the groups: computed in 64 bits and held to the
// range of a signed 32-bit number, so that no sum of policy values can overflow.
#include <algorithm>
#include <cstdint>
#include <limits>

inline std::int32_t zelClampToInt32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// Three-way comparison without subtraction.
inline int zelCompareInt32(std::int32_t left, std::int32_t right) { return left < right ? -1 : (left > right ? 1 : 0); }
