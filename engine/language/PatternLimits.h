#pragma once
// The bound on filter patterns (POSIX extended regular expressions). Compiling a pattern
// takes time and memory that grow with its length without limit, so a longer pattern is
// refused wherever the engine meets one: when a vector is loaded and when a filter runs.
#include <cstddef>

namespace ZelDataVector {

inline constexpr std::size_t cv_uMaxPatternLength = 1024;

}  // namespace ZelDataVector
