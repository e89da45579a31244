#pragma once
// One argument of a trace point: a number, a text or a pointer, kept by value (texts by
// pointer, valid for the duration of the record).
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace dorv_base {

class TraceValue {
 public:
  template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
  TraceValue(T v) : kind_(Kind::Signed) { value_.i = v; }
  template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T>, int> = 0>
  TraceValue(T v) : kind_(Kind::Unsigned) { value_.u = v; }
  template <class T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
  TraceValue(T v) : TraceValue(static_cast<std::underlying_type_t<T>>(v)) {}
  TraceValue(double v) : kind_(Kind::Float) { value_.f = v; }
  TraceValue(const char *v) : kind_(Kind::Text) { value_.text = v; }
  TraceValue(const std::string &v) : TraceValue(v.c_str()) {}
  TraceValue(const void *v) : kind_(Kind::Pointer) { value_.pointer = v; }

  // Appends the value's text form to `out`.
  void appendTo(std::string &out) const;

 private:
  enum class Kind { Signed, Unsigned, Float, Text, Pointer };
  Kind kind_;
  union {
    long long i;
    unsigned long long u;
    double f;
    const char *text;
    const void *pointer;
  } value_;
};

}  // namespace dorv_base
