#pragma once
// The values a select expression compares. An attribute source converts its own stored
// values into these; the language itself knows nothing of tables or sessions.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dorv_select {

enum class ValueKind : uint8_t {
  None,        // no value (an attribute without a value); satisfies no comparison
  Signed,      // 64-bit signed integer
  Unsigned,    // 64-bit unsigned integer
  Real,        // double
  Text,        // character text
  Binary,      // byte string
  Handle,      // resource handle as its six numbers (two 16-bit, four 32-bit words)
  Array,       // ordered elements, all of one kind
  Structured,  // a structured attribute named without a field: only its fields compare
};

// The six numbers of a resource handle in the order they are written.
using HandleWords = std::array<uint32_t, 6>;

struct Value {
  ValueKind kind = ValueKind::None;
  int64_t sint = 0;
  uint64_t uint = 0;
  double real = 0;
  std::string bytes{};       // Text and Binary
  HandleWords handle{};      // Handle
  std::vector<Value> items{};  // Array

  static Value of_signed(int64_t v) { return {.kind = ValueKind::Signed, .sint = v}; }
  static Value of_unsigned(uint64_t v) { return {.kind = ValueKind::Unsigned, .uint = v}; }
  static Value of_real(double v) { return {.kind = ValueKind::Real, .real = v}; }
  static Value of_text(std::string v) { return {.kind = ValueKind::Text, .bytes = std::move(v)}; }
  static Value of_binary(std::string v) { return {.kind = ValueKind::Binary, .bytes = std::move(v)}; }
  static Value of_handle(const HandleWords &v) { return {.kind = ValueKind::Handle, .handle = v}; }
  static Value of_array(std::vector<Value> v) { return {.kind = ValueKind::Array, .items = std::move(v)}; }
};

// The static type of an operand: its kind and, for an array, the kind of its elements.
struct ValueType {
  ValueKind kind = ValueKind::None;
  ValueKind element = ValueKind::None;
};

bool is_number(ValueKind kind);

// Name of a kind as the error messages write it ("a number", "a text", ...).
const char *kind_name(ValueKind kind);

}  // namespace dorv_select
