/*
 * Makes, copies and frees the platform's typed values, with one property table deciding how each
 * type is handled. Freeing and copying are recursive: a value leads to its array or structured
 * data, whose elements are values again. Blocks come from malloc or calloc as single pieces with
 * their elements inline, and a pointer value owns what it points to. The exception is the shared
 * empty array, which is never allocated or freed.
 */
#include "platform/base/Values.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kNum = ZV_DTP_VALID | ZV_DTP_NUMBER;
constexpr uint32_t kPtr = ZV_DTP_VALID | ZV_DTP_POINTER;
constexpr uint32_t kArr = ZV_DTP_VALID | ZV_DTP_POINTER | ZV_DTP_ARRAY;

const zv_array_t kEmptyArray = {0, {{0}}};

// Bytes of a block with a head of `head` bytes and `count` slots, never fewer than one slot.
size_t block_size(size_t head, uint32_t count, size_t element_size) {
  // The one-slot minimum matches the structs, which declare one element even when the count is 0.
  // An array of 3 takes 8 + 3 * 8 = 32 bytes.
  return head + (count ? count : 1) * element_size;
}

}  // namespace

extern "C" {

// Rows are found by position, so their order must follow the numbers of zv_data_type_t. The
// nameless row fills the unused number 12 and keeps the array types at 13 and up.
const zv_data_type_info_t cu_dtc_table_1[ZV_DATA_TYPE_COUNT] = {
    {"ZV_UNKNOWN", 0, ZV_UNKNOWN},
    {"ZV_NONE", ZV_DTP_VALID, ZV_NONE},
    {"ZV_INT32", kNum, ZV_INT32},
    {"ZV_UINT32", kNum, ZV_UINT32},
    {"ZV_INT64", kNum, ZV_INT64},
    {"ZV_UINT64", kNum, ZV_UINT64},
    {"ZV_FLOAT32", kNum, ZV_FLOAT32},
    {"ZV_FLOAT64", kNum, ZV_FLOAT64},
    {"ZV_CHAR_PTR", kPtr, ZV_CHAR_PTR},
    {"ZV_BINARY_PTR", kPtr, ZV_BINARY_PTR},
    {"ZV_RSRC_HANDLE_PTR", kPtr, ZV_RSRC_HANDLE_PTR},
    {"ZV_SD_PTR", kPtr, ZV_SD_PTR},
    {"", 0, ZV_UNKNOWN},
    {"ZV_INT32_ARRAY", kArr, ZV_INT32},
    {"ZV_UINT32_ARRAY", kArr, ZV_UINT32},
    {"ZV_INT64_ARRAY", kArr, ZV_INT64},
    {"ZV_UINT64_ARRAY", kArr, ZV_UINT64},
    {"ZV_FLOAT32_ARRAY", kArr, ZV_FLOAT32},
    {"ZV_FLOAT64_ARRAY", kArr, ZV_FLOAT64},
    {"ZV_CHAR_PTR_ARRAY", kArr, ZV_CHAR_PTR},
    {"ZV_BINARY_PTR_ARRAY", kArr, ZV_BINARY_PTR},
    {"ZV_RSRC_HANDLE_PTR_ARRAY", kArr, ZV_RSRC_HANDLE_PTR},
    {"ZV_SD_PTR_ARRAY", kArr, ZV_SD_PTR},
};

// The cast only lets the empty array pass as an ordinary zv_array_t pointer; the object itself is
// const, so writing through it is undefined.
zv_array_t *const cu_ptr_empty_array_1 = const_cast<zv_array_t *>(&kEmptyArray);

const zv_data_type_info_t *cu_data_type_info_1(int data_type) {
  if (data_type < 0 || data_type >= ZV_DATA_TYPE_COUNT) return nullptr;
  const zv_data_type_info_t *info = &cu_dtc_table_1[data_type];
  // ZV_UNKNOWN and the unused number 12 have rows without the valid bit and answer null.
  return (info->properties & ZV_DTP_VALID) ? info : nullptr;
}

zv_array_t *cu_new_array_1(uint32_t count) {
  if (count == 0) return cu_ptr_empty_array_1;
  auto *array = static_cast<zv_array_t *>(std::calloc(1, block_size(offsetof(zv_array_t, elements), count, sizeof(zv_value_t))));
  if (array) array->element_count = count;
  return array;
}

zv_structured_data_t *cu_new_sd_1(uint32_t count) {
  auto *sd = static_cast<zv_structured_data_t *>(
      std::calloc(1, block_size(offsetof(zv_structured_data_t, elements), count, sizeof(zv_sd_element_t))));
  if (sd) sd->element_count = count;
  return sd;
}

zv_binary_t *cu_new_binary_1(const void *data, uint32_t length) {
  auto *binary = static_cast<zv_binary_t *>(std::calloc(1, block_size(offsetof(zv_binary_t, data), length, 1)));
  if (!binary) return nullptr;
  binary->length = length;
  // With length 0 the data pointer is not read, so it may be null.
  if (length) std::memcpy(binary->data, data, length);
  return binary;
}

void cu_free_sd_1(zv_structured_data_t *sd) {
  if (!sd) return;
  // Relies on element_count covering only elements whose values are set or zeroed; calloc in
  // cu_new_sd_1() ensures this for a partly filled block.
  for (uint32_t i = 0; i < sd->element_count; ++i) cu_free_value_1(sd->elements[i].data_type, &sd->elements[i].value);
  std::free(sd);
}

void cu_free_array_1(zv_data_type_t array_type, zv_array_t *array) {
  if (!array || array == cu_ptr_empty_array_1) return;
  const zv_data_type_info_t *info = cu_data_type_info_1(array_type);
  // For a type that is not an array type the elements are left alone and just the block is freed.
  if (info && (info->properties & ZV_DTP_ARRAY)) {
    for (uint32_t i = 0; i < array->element_count; ++i) cu_free_value_1(info->element_type, &array->elements[i]);
  }
  std::free(array);
}

void cu_free_value_1(zv_data_type_t data_type, zv_value_t *value) {
  if (!value) return;
  const zv_data_type_info_t *info = cu_data_type_info_1(data_type);
  if (!info || !(info->properties & ZV_DTP_POINTER)) return;
  if (info->properties & ZV_DTP_ARRAY) {
    cu_free_array_1(data_type, value->array);
  } else if (data_type == ZV_SD_PTR) {
    cu_free_sd_1(value->sd);
  } else {
    std::free(value->text);  // text, binary and handle are single blocks
  }
  // With the pointer cleared, freeing the same value again does nothing.
  value->u64 = 0;
  value->array = nullptr;
}

void cu_free_attribute_values_1(rm_attribute_value_t *values, uint32_t count) {
  if (!values) return;
  for (uint32_t i = 0; i < count; ++i) cu_free_value_1(values[i].data_type, &values[i].value);
}

// The bits are copied first, which is all that numbers and null pointers need; other pointers are
// then replaced by a new block. *copy must not be the same object as *value, because it is cleared
// before the source is read. What *copy held before is overwritten without being freed.
int cu_copy_value_1(zv_data_type_t data_type, const zv_value_t *value, zv_value_t *copy) {
  if (!value || !copy || data_type < 0 || data_type >= ZV_DATA_TYPE_COUNT) return EINVAL;
  // The table is read directly, not through cu_data_type_info_1(), so a fresh structured data
  // element, still ZV_UNKNOWN, copies as plain bits instead of being refused.
  const zv_data_type_info_t &info = cu_dtc_table_1[data_type];
  *copy = *value;
  if (!(info.properties & ZV_DTP_POINTER) || !value->text) return 0;
  copy->u64 = 0;
  int rc = 0;
  switch (data_type) {
    case ZV_CHAR_PTR:
      copy->text = strdup(value->text);
      break;
    case ZV_BINARY_PTR:
      copy->binary = cu_new_binary_1(value->binary->data, value->binary->length);
      break;
    case ZV_RSRC_HANDLE_PTR:
      copy->handle = static_cast<zv_resource_handle_t *>(std::malloc(sizeof(zv_resource_handle_t)));
      if (copy->handle) *copy->handle = *value->handle;
      break;
    case ZV_SD_PTR: {
      const zv_structured_data_t *from = value->sd;
      zv_structured_data_t *to = cu_new_sd_1(from->element_count);
      for (uint32_t i = 0; to && i < from->element_count; ++i) {
        to->elements[i].data_type = from->elements[i].data_type;
        rc = cu_copy_value_1(from->elements[i].data_type, &from->elements[i].value, &to->elements[i].value);
        if (rc != 0) {
          // If element 2 of 5 fails, the count becomes 2 and elements 0 and 1 are freed with the
          // block. The null pointer then ends the loop, and rc keeps the reason.
          to->element_count = i;  // the elements copied so far go with it
          cu_free_sd_1(to);
          to = nullptr;
        }
      }
      copy->sd = to;
      break;
    }
    default: {  // an array type
      const zv_array_t *from = value->array;
      zv_array_t *to = cu_new_array_1(from->element_count);
      // A source without elements yields the shared empty array, which must not be written to, so
      // the loop passes it by.
      for (uint32_t i = 0; to && to != cu_ptr_empty_array_1 && i < from->element_count; ++i) {
        rc = cu_copy_value_1(info.element_type, &from->elements[i], &to->elements[i]);
        if (rc != 0) {
          to->element_count = i;
          cu_free_array_1(data_type, to);
          to = nullptr;
        }
      }
      copy->array = to;
      break;
    }
  }
  // Null here means failure, since a null source returned earlier. An rc from a nested copy wins;
  // without one, an allocation at this level failed.
  if (!copy->text) {
    copy->u64 = 0;
    return rc ? rc : ENOMEM;
  }
  return 0;
}

}  // extern "C"
