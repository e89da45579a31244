/*
 * Decides whether one comparison of a select expression holds for two values. compare_values is
 * the way in: it settles missing values first, then hands equality, containment and order to the
 * helpers above it. Kinds that do not fit together are no error here; they count as unequal and
 * unordered.
 */
#include "platform/registry/select/internal/SelectNode.h"

#include <algorithm>

namespace dorv_select {

namespace {

// -1, 0 or 1 for two numbers of any kinds, exact for every pair of integers.
int compare_numbers(const Value &a, const Value &b) {
  // One real makes both sides doubles, so integers beyond 2^53 may be rounded before they are
  // compared.
  if (a.kind == ValueKind::Real || b.kind == ValueKind::Real) {
    auto as_real = [](const Value &v) {
      return v.kind == ValueKind::Real       ? v.real
             : v.kind == ValueKind::Signed ? static_cast<double>(v.sint)
                                           : static_cast<double>(v.uint);
    };
    const double x = as_real(a), y = as_real(b);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  if (a.kind == ValueKind::Signed && b.kind == ValueKind::Signed)
    return a.sint < b.sint ? -1 : (a.sint > b.sint ? 1 : 0);
  // At most one side is signed from here on. Negatives must be settled before the casts: -1 cast
  // to uint64_t would become 18446744073709551615 and exceed every other number.
  if (a.kind == ValueKind::Signed && a.sint < 0) return -1;
  if (b.kind == ValueKind::Signed && b.sint < 0) return 1;
  const uint64_t x = a.kind == ValueKind::Signed ? static_cast<uint64_t>(a.sint) : a.uint;
  const uint64_t y = b.kind == ValueKind::Signed ? static_cast<uint64_t>(b.sint) : b.uint;
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Numbers are equal by value whatever their kinds; otherwise the kinds must agree. Arrays compare
// in order, so {1, 2} does not equal {2, 1}.
bool equal(const Value &a, const Value &b) {
  if (is_number(a.kind) && is_number(b.kind)) return compare_numbers(a, b) == 0;
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case ValueKind::Text:
    case ValueKind::Binary: return a.bytes == b.bytes;
    case ValueKind::Handle:  // the same resource: class id and identity words, not the header
      return std::equal(a.handle.begin() + 1, a.handle.end(), b.handle.begin() + 1);
    case ValueKind::Array:
      if (a.items.size() != b.items.size()) return false;
      for (size_t i = 0; i < a.items.size(); ++i)
        if (!equal(a.items[i], b.items[i])) return false;
      return true;
    default: return false;
  }
}

bool holds(const Value &array, const Value &element) {
  for (const Value &item : array.items)
    if (equal(item, element)) return true;
  return false;
}

bool ordered(const Value &a, CompareOp op, const Value &b) {
  int c;
  if (is_number(a.kind) && is_number(b.kind)) {
    c = compare_numbers(a, b);
  } else if (a.kind == ValueKind::Text && b.kind == ValueKind::Text) {
    // Byte order, so "Z" comes before "a".
    c = a.bytes.compare(b.bytes);
  } else {
    return false;
  }
  switch (op) {
    case CompareOp::Less: return c < 0;
    case CompareOp::LessEqual: return c <= 0;
    case CompareOp::Greater: return c > 0;
    default: return c >= 0;
  }
}

}  // namespace

bool compare_values(const Value &a, CompareOp op, const Value &b, const SelectPattern *pattern) {
  // This covers NotEqual too: a candidate without the attribute satisfies neither the equal nor
  // the not-equal test.
  if (a.kind == ValueKind::None || b.kind == ValueKind::None) return false;
  switch (op) {
    case CompareOp::Equal: return equal(a, b);
    case CompareOp::NotEqual: return !equal(a, b);
    case CompareOp::Match: return a.kind == ValueKind::Text && pattern && pattern->matches(a.bytes);
    case CompareOp::Contains:
      if (a.kind != ValueKind::Array) return false;
      // A single value must be among the elements. Of an array, every item must be, in any order
      // and without counting repeats, so an empty one is always contained.
      if (b.kind != ValueKind::Array) return holds(a, b);
      for (const Value &item : b.items)
        if (!holds(a, item)) return false;
      return true;
    default: return ordered(a, op, b);
  }
}

}  // namespace dorv_select
