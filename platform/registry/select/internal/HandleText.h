#pragma once
// Resource handles written as text in select strings: six hexadecimal numbers separated by
// blanks, the two 16-bit header words and then the four 32-bit words, each with or without
// "0x" and with or without leading zeros ("0x4001 0x0012 0x00000001 ..." as well as
// "0x4001 0x12 0x1 ..."). Blanks before and after are allowed.
#include <optional>
#include <string_view>

#include "platform/registry/select/SelectValue.h"

namespace dorv_select {

// Nothing when the text is not six such numbers or a number does not fit its word.
std::optional<HandleWords> parse_handle_text(std::string_view text);

}  // namespace dorv_select
