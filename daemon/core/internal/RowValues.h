#pragma once
// Typed reads of one attribute of a stored row or of a request's values: none (or the
// default given) when the attribute is absent or of another data type.
#include <cstdint>

#include "platform/rmf/RMValues.h"

inline const rm_attribute_value_t *typedValue(const dorv_rmf2v::RMAttrList &values, int32_t id, zv_data_type_t type) {
  const rm_attribute_value_t *value = values.find(id);
  return value != nullptr && value->data_type == type ? value : nullptr;
}

inline uint32_t u32Or(const dorv_rmf2v::RMAttrList &values, int32_t id, uint32_t otherwise) {
  const rm_attribute_value_t *value = typedValue(values, id, ZV_UINT32);
  return value != nullptr ? value->value.u32 : otherwise;
}

inline const char *textOf(const dorv_rmf2v::RMAttrList &values, int32_t id) {
  const rm_attribute_value_t *value = typedValue(values, id, ZV_CHAR_PTR);
  return value != nullptr ? value->value.text : nullptr;
}

inline const zv_resource_handle_t *handleOf(const dorv_rmf2v::RMAttrList &values, int32_t id) {
  const rm_attribute_value_t *value = typedValue(values, id, ZV_RSRC_HANDLE_PTR);
  return value != nullptr ? value->value.handle : nullptr;
}

inline const zv_array_t *arrayOf(const dorv_rmf2v::RMAttrList &values, int32_t id, zv_data_type_t type) {
  const rm_attribute_value_t *value = typedValue(values, id, type);
  return value != nullptr ? value->value.array : nullptr;
}
