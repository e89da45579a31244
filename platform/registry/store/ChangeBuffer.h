#pragma once
// The byte form of a versioned update, as nodes send it to each other: either the changes
// one update collected (a delta) or a node's whole configuration of the updater's classes.
// The receiver checks the whole buffer before it trusts any of it.
//
// Layout (little-endian): magic "DRVU", format 1 (u16), kind (u8: 1 delta, 2 whole
// configuration), the configuration version the buffer leads to (u64), the class numbers a
// whole configuration covers (count, u32 each), then the changes (count, then each: operation
// u8, class number u32, key cell, fields: count, then id u32, data type u32, cell). Cells are
// written as Cell.h's write_cell writes them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Values.h"
#include "platform/registry/store/Cell.h"

namespace dorv_registry {

enum class ChangeOp : uint8_t { AddResource = 1, ChangeResource = 2, DeleteResource = 3, ChangeClass = 4 };

struct Field {
  int32_t id = 0;
  zv_data_type_t type = ZV_UNKNOWN;
  Cell cell;
};

struct Change {
  ChangeOp op = ChangeOp::ChangeClass;
  uint32_t class_number = 0;
  Cell key;  // the resource's handle; none for a class change
  std::vector<Field> fields;
};

struct ChangeBuffer {
  enum class Kind : uint8_t { Delta = 1, Whole = 2 };
  Kind kind = Kind::Delta;
  uint64_t version = 0;
  std::vector<uint32_t> classes;  // whole configuration: the classes it holds completely
  std::vector<Change> changes;
};

std::string encode(const ChangeBuffer &buffer);
// Throws RegistryError naming what is wrong with a damaged or foreign buffer.
ChangeBuffer decode(std::string_view bytes);

}  // namespace dorv_registry
