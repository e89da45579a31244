#pragma once
// Conversion between the platform's attribute values and their stored cells.
//
// Stored forms by data type: integers as SQLite integers (unsigned 64-bit values keep their
// bits), floating-point numbers as reals, texts as texts, and as blobs: binary data as its
// bytes, a resource handle as 20 little-endian bytes (header, class id, four words),
// structured data as an element count followed by each element's data type and value,
// an array as an element count followed by its elements' values. Inside a blob every
// pointer-typed value starts with a byte telling whether it is present. A null pointer at
// the top is a cell without value.
#include "platform/base/Values.h"
#include "platform/registry/select/SelectValue.h"
#include "platform/registry/store/Cell.h"

namespace dorv_registry {

// A value with all of its 8 bytes zero.
inline constexpr zv_value_t NO_VALUE = {.u64 = 0};

// A value that frees the memory it owns when it goes.
struct OwnedValue {
  zv_data_type_t type;
  zv_value_t value = NO_VALUE;
  OwnedValue(zv_data_type_t t, zv_value_t v = NO_VALUE) : type(t), value(v) {}
  ~OwnedValue() { cu_free_value_1(type, &value); }
  OwnedValue(const OwnedValue &) = delete;
  OwnedValue &operator=(const OwnedValue &) = delete;
  zv_value_t release() {
    const zv_value_t v = value;
    value = NO_VALUE;
    return v;
  }
};

// Throws RegistryError for a data type that has no stored form.
Cell to_cell(zv_data_type_t type, const zv_value_t &value);

// A new value that the caller owns (free it with cu_free_value_1). Throws RegistryError for
// a cell that does not hold a value of the type, std::bad_alloc without memory.
zv_value_t from_cell(zv_data_type_t type, const Cell &cell);

// The value of a platform value for select expressions.
dorv_select::Value to_select(zv_data_type_t type, const zv_value_t &value);
dorv_select::Value to_select(zv_data_type_t type, const Cell &cell);

// The select type of a data type (structured data yields kind Structured).
dorv_select::ValueType select_type(zv_data_type_t type);

// A data type read from stored or received bytes; throws RegistryError for a number that
// names none (the number is checked before it becomes the enumeration).
zv_data_type_t data_type_of(uint64_t number);

// True for the data types a column can hold.
bool storable(zv_data_type_t type);

}  // namespace dorv_registry
