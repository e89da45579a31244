/*
 * Connects select expressions to a table scan. bind turns each accepted attribute reference into a
 * slot and collects the columns needed; TableRowValues::value later uses the slot to fetch and
 * decode a cell of the current row. The scan must therefore be given used_columns() in that order,
 * because a slot holds a position in that list and not a column id.
 */
#include "platform/registry/store/internal/TableSelect.h"

#include "platform/registry/store/ValueCodec.h"

namespace dorv_registry {

using dorv_select::Value;
using dorv_select::ValueKind;

std::optional<dorv_select::AttributeBinding> TableSelectCatalog::bind(const dorv_select::AttributeRef &ref,
                                                                      std::string &why) const {
  const int column = column_index(columns_, ref.path.front());
  // `why` is left untouched here, whereas an unknown field of a known column sets it.
  if (column < 0 || ref.previous) return std::nullopt;
  const ColumnDef &c = columns_[column];
  int field = -1;
  dorv_select::ValueType type = select_type(c.type);
  if (ref.path.size() > 1) {
    const bool structured = c.type == ZV_SD_PTR || c.type == ZV_SD_PTR_ARRAY;
    if (ref.path.size() > 2 || !structured) {
      why = "\"" + c.name + "\" has no field \"" + ref.path[1] + "\"";
      return std::nullopt;
    }
    for (size_t f = 0; f < c.fields.size(); ++f)
      if (c.fields[f].first == ref.path[1]) field = static_cast<int>(f);
    if (field < 0) {
      why = "\"" + c.name + "\" has no field \"" + ref.path[1] + "\"";
      return std::nullopt;
    }
    const dorv_select::ValueType element = select_type(c.fields[field].second);
    // A field of an array of structures is itself an array, with one item per structure.
    type = c.type == ZV_SD_PTR ? element : dorv_select::ValueType{ValueKind::Array, element.kind};
  }
  int position = -1;
  // A column is scanned once however many references use it. References to column 0 and to fields
  // 0 and 1 of column 3 give used columns {0, 3} and slots {0, -1}, {1, 0}, {1, 1}.
  for (size_t i = 0; i < used_.size(); ++i)
    if (used_[i] == column) position = static_cast<int>(i);
  if (position < 0) {
    position = static_cast<int>(used_.size());
    used_.push_back(column);
  }
  slots_.push_back({position, field});
  return dorv_select::AttributeBinding{static_cast<int>(slots_.size()) - 1, type};
}

namespace {

// Element `field` of a structured value, or nothing when it has fewer elements.
Value field_of(const zv_structured_data_t *sd, int field) {
  // Fields are found by position, so the order in the column definition must match the order of
  // elements in the data.
  if (!sd || static_cast<uint32_t>(field) >= sd->element_count) return Value{};
  return to_select(sd->elements[field].data_type, sd->elements[field].value);
}

}  // namespace

Value TableRowValues::value(int slot) const {
  const TableSelectCatalog::Slot &s = catalog_.slots()[slot];
  const int column = catalog_.used_columns()[s.scan_position];
  const ColumnDef &c = columns_[column];
  const Cell cell = row_->at(static_cast<size_t>(s.scan_position));
  if (s.field < 0) return to_select(c.type, cell);
  // Fields need the whole value decoded; the owner frees it when this call returns.
  const OwnedValue v(c.type, from_cell(c.type, cell));
  if (c.type == ZV_SD_PTR) return field_of(v.value.sd, s.field);
  if (!v.value.array) return Value{};
  // A null or too short structure gives an empty item, so the result keeps the length of the
  // stored array.
  std::vector<Value> items;
  for (uint32_t i = 0; i < v.value.array->element_count; ++i)
    items.push_back(field_of(v.value.array->elements[i].sd, s.field));
  return Value::of_array(std::move(items));
}

}  // namespace dorv_registry
