/*
 * Classifies value kinds and words them for error messages; signed, unsigned and real values all
 * count as one kind of number.
 */
#include "platform/registry/select/SelectValue.h"

namespace dorv_select {

bool is_number(ValueKind kind) {
  return kind == ValueKind::Signed || kind == ValueKind::Unsigned || kind == ValueKind::Real;
}

const char *kind_name(ValueKind kind) {
  switch (kind) {
    case ValueKind::None: return "nothing";
    case ValueKind::Signed:
    case ValueKind::Unsigned:
    case ValueKind::Real: return "a number";
    case ValueKind::Text: return "a text";
    case ValueKind::Binary: return "binary data";
    case ValueKind::Handle: return "a resource handle";
    case ValueKind::Array: return "an array";
    case ValueKind::Structured: return "structured data";
  }
  // Reached only by a value outside the enumeration; a new kind needs its own case above.
  return "?";
}

}  // namespace dorv_select
