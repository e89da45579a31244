#pragma once
// The compiled form of a select expression, shared by its compiler and its evaluator.
#include <cstddef>
#include <memory>

#include "platform/registry/select/SelectExpression.h"
#include "platform/registry/select/SelectValue.h"
#include "platform/registry/select/internal/SelectPattern.h"

namespace dorv_select {

enum class CompareOp { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual, Match, Contains };

struct Operand {
  bool is_attribute = false;
  int slot = 0;   // attribute: the catalogue's slot
  Value literal;  // literal: its value, already converted to the kind it is compared with
  ValueType type;
  size_t position = 0;
};

struct SelectExpression::Node {
  enum class Kind { All, Or, And, Not, Compare };
  Kind kind = Kind::All;
  std::unique_ptr<Node> left;   // Or, And, Not
  std::unique_ptr<Node> right;  // Or, And
  CompareOp op = CompareOp::Equal;
  Operand a, b;                               // Compare
  std::unique_ptr<SelectPattern> pattern;     // Compare with Match
};

// Runtime comparison of two values of comparable kinds (the compiler checked the kinds).
bool compare_values(const Value &a, CompareOp op, const Value &b, const SelectPattern *pattern);

}  // namespace dorv_select
