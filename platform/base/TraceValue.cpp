/*
 * Turns a trace argument into text by the kind its constructor recorded, which tells which union
 * member to read.
 */
#include "platform/base/TraceValue.h"

#include <cstdio>

namespace dorv_base {

void TraceValue::appendTo(std::string &out) const {
  char buffer[32];
  switch (kind_) {
    case Kind::Signed: std::snprintf(buffer, sizeof buffer, "%lld", value_.i); break;
    case Kind::Unsigned: std::snprintf(buffer, sizeof buffer, "%llu", value_.u); break;
    case Kind::Float: std::snprintf(buffer, sizeof buffer, "%g", value_.f); break;
    case Kind::Pointer: std::snprintf(buffer, sizeof buffer, "%p", value_.pointer); break;
    case Kind::Text:
      // Text bypasses the buffer, so its length is not bound by it.
      out += value_.text ? value_.text : "(null)";
      return;
  }
  out += buffer;
}

}  // namespace dorv_base
