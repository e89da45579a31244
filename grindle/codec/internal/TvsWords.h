#pragma once

#include <string>

#include "grindle/codec/TvsProgram.h"

// Checked conversions of operand values into the words they are encoded as.
namespace ZelGrindle {

// A number in the range of a word; negative numbers down to -2^31 are taken in two's
// complement. `what` names the value in the error.
Word wordOf(const TvsValue &value, const std::string &what);
// The text of a string, or none for null.
const std::string *stringOf(const TvsValue &value, const std::string &what);
// The items of an array or tuple of the expected kind.
const std::vector<TvsValue> &itemsOf(const TvsValue &value, TvsValue::Kind kind, const std::string &what);

}  // namespace ZelGrindle
