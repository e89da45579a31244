#pragma once

#include <cstdio>
#include <string>

#include "engine/language/DataVectorFormat.h"

namespace ZelDataVector {

// Eight upper-case hexadecimal digits, zero-filled; unless `digitsOnly`, followed by a blank
// and the decimal value.
inline std::string HEX(Word value, bool digitsOnly = false) {
  char text[24];
  if (digitsOnly)
    std::snprintf(text, sizeof text, "%08X", value);
  else
    std::snprintf(text, sizeof text, "%08X %u", value, value);
  return text;
}

}  // namespace ZelDataVector
