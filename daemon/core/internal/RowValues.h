#pragma once
// Typed reads of the values of a row or a request: a value of another data type counts as
// none, so that a stored row of the wrong shape is read as one without that attribute.
#include <cstdint>

#include "platform/rmf/RMValues.h"

namespace row_values {

inline const rm_attribute_value_t *typed(const dorv_rmf2v::RMAttrList &row, int32_t id, zv_data_type_t type) {
  const rm_attribute_value_t *value = row.find(id);
  return value != nullptr && value->data_type == type ? value : nullptr;
}

inline const char *textOf(const dorv_rmf2v::RMAttrList &row, int32_t id) {
  const rm_attribute_value_t *value = typed(row, id, ZV_CHAR_PTR);
  return value != nullptr ? value->value.text : nullptr;
}

inline const zv_array_t *arrayOf(const dorv_rmf2v::RMAttrList &row, int32_t id, zv_data_type_t type) {
  const rm_attribute_value_t *value = typed(row, id, type);
  return value != nullptr ? value->value.array : nullptr;
}

inline const zv_resource_handle_t *handleOf(const dorv_rmf2v::RMAttrList &row, int32_t id) {
  const rm_attribute_value_t *value = typed(row, id, ZV_RSRC_HANDLE_PTR);
  return value != nullptr ? value->value.handle : nullptr;
}

inline uint32_t u32Of(const dorv_rmf2v::RMAttrList &row, int32_t id, uint32_t otherwise) {
  const rm_attribute_value_t *value = typed(row, id, ZV_UINT32);
  return value != nullptr ? value->value.u32 : otherwise;
}

}  // namespace row_values
