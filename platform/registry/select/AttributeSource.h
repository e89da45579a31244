#pragma once
// What a select expression needs of the place its attributes live: a catalogue that binds
// attribute names to slots once, when the expression is compiled, and a per-candidate
// source of the values of those slots. Registry tables, WQT selections and event
// expressions each bring their own.
#include <optional>
#include <string>
#include <vector>

#include "platform/registry/select/SelectValue.h"

namespace dorv_select {

// An attribute as written: "Attr", "Attr.Field" (a field of a structured attribute, or of
// every element of an array of structured data) and, where the options allow it, "Attr@P"
// for the previous value in event expressions.
struct AttributeRef {
  std::vector<std::string> path;  // "Attr", then the field names
  bool previous = false;          // written with "@P"
};

struct AttributeBinding {
  int slot = 0;    // handed back to AttributeValues::value
  ValueType type;  // what that slot yields
};

class AttributeCatalog {
 public:
  virtual ~AttributeCatalog() = default;
  // Binds a reference to a slot; nothing when the reference names no attribute, with the
  // reason in `why` when it is more than an unknown name.
  virtual std::optional<AttributeBinding> bind(const AttributeRef &ref, std::string &why) const = 0;
};

class AttributeValues {
 public:
  virtual ~AttributeValues() = default;
  // The value of a bound slot for the candidate being tested; a value of kind None when the
  // candidate has none.
  virtual Value value(int slot) const = 0;
};

}  // namespace dorv_select
