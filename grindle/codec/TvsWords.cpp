/*
 * Checked access to parsed values: each function tests the kind and throws an error at the value's
 * place, with the caller's words for what it is.
 */
#include "grindle/codec/internal/TvsWords.h"

namespace ZelGrindle {

Word wordOf(const TvsValue &value, const std::string &what) {
  if (value.kind != TvsValue::vkNumber) throw TvsError(value.where, what + " must be a number");
  // Accepts the signed and the unsigned 32-bit range, from -2147483648 to 4294967295.
  if (value.number < -0x80000000LL || value.number > 0xFFFFFFFFLL) throw TvsError(value.where, what + " is out of range");
  return static_cast<Word>(value.number);
}

// The pointer leads into the value and lasts no longer; null stays distinct from an empty string.
const std::string *stringOf(const TvsValue &value, const std::string &what) {
  if (value.kind == TvsValue::vkNull) return nullptr;
  if (value.kind != TvsValue::vkString) throw TvsError(value.where, what + " must be a string in quotes or null");
  return &value.text;
}

const std::vector<TvsValue> &itemsOf(const TvsValue &value, TvsValue::Kind kind, const std::string &what) {
  if (value.kind != kind)
    throw TvsError(value.where, what + (kind == TvsValue::vkArray ? " must be an array [...]" : " must be a tuple (...)"));
  return value.items;
}

}  // namespace ZelGrindle
