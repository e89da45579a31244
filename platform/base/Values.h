#pragma once
/* Attribute values of the platform: the data types, the value union, arrays, binary values,
 * structured data and attribute values, with the data-type property table and the routines
 * that make, copy and free them. C interface; memory is malloc'd and freed with the routines
 * below, never with delete. */
#include <stddef.h>
#include <stdint.h>

#include "platform/base/ResourceHandle.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum zv_data_type {
  ZV_UNKNOWN = 0,
  ZV_NONE = 1, /* an event without data */
  ZV_INT32 = 2,
  ZV_UINT32 = 3,
  ZV_INT64 = 4,
  ZV_UINT64 = 5,
  ZV_FLOAT32 = 6,
  ZV_FLOAT64 = 7,
  ZV_CHAR_PTR = 8,
  ZV_BINARY_PTR = 9,
  ZV_RSRC_HANDLE_PTR = 10,
  ZV_SD_PTR = 11,
  /* 12 is not used */
  ZV_INT32_ARRAY = 13,
  ZV_UINT32_ARRAY = 14,
  ZV_INT64_ARRAY = 15,
  ZV_UINT64_ARRAY = 16,
  ZV_FLOAT32_ARRAY = 17,
  ZV_FLOAT64_ARRAY = 18,
  ZV_CHAR_PTR_ARRAY = 19,
  ZV_BINARY_PTR_ARRAY = 20,
  ZV_RSRC_HANDLE_PTR_ARRAY = 21,
  ZV_SD_PTR_ARRAY = 22,
  ZV_DATA_TYPE_COUNT = 23
} zv_data_type_t;

typedef struct zv_binary {
  uint32_t length;
  unsigned char data[1]; /* `length` bytes */
} zv_binary_t;

struct zv_array;
struct zv_structured_data;

/* One value, 8 bytes; which member holds it is given by the data type beside it. */
/* The 64-bit member comes first so that `zv_value_t{}` and `= {0}` clear all eight bytes,
 * pointer members included. */
typedef union zv_value {
  uint64_t u64;
  int32_t i32;
  uint32_t u32;
  int64_t i64;
  float f32;
  double f64;
  char *text;                      /* ZV_CHAR_PTR */
  zv_binary_t *binary;             /* ZV_BINARY_PTR */
  zv_resource_handle_t *handle;    /* ZV_RSRC_HANDLE_PTR */
  struct zv_structured_data *sd;   /* ZV_SD_PTR */
  struct zv_array *array;          /* every array type */
} zv_value_t;

/* An array: a 32-bit element count, then one 8-byte slot per element (16 + 8 * (count - 1)
 * bytes; an empty array still has its one slot). The element type is the array type's
 * (see cu_dtc_table_1). */
typedef struct zv_array {
  uint32_t element_count;
  zv_value_t elements[1];
} zv_array_t;

/* One element of structured data. */
typedef struct zv_sd_element {
  zv_data_type_t data_type;
  zv_value_t value;
} zv_sd_element_t;

/* Structured data: an element count, then the typed elements. */
typedef struct zv_structured_data {
  uint32_t element_count;
  zv_sd_element_t elements[1];
} zv_structured_data_t;

/* One attribute with its id and type, as requests and registry rows carry them. */
typedef struct rm_attribute_value {
  int32_t attribute_id;
  zv_data_type_t data_type;
  zv_value_t value;
} rm_attribute_value_t;

/* Properties of a data type. */
enum {
  ZV_DTP_VALID = 0x01,   /* a data type a value may have */
  ZV_DTP_POINTER = 0x02, /* the value is a pointer to memory it owns */
  ZV_DTP_ARRAY = 0x04,   /* the value is an array of `element_type` */
  ZV_DTP_NUMBER = 0x08   /* an integer or floating-point number */
};

typedef struct zv_data_type_info {
  const char *name;
  uint32_t properties;
  zv_data_type_t element_type; /* for an array type: its elements' type; else the type */
} zv_data_type_info_t;

/* The property table, indexed by data type. */
extern const zv_data_type_info_t cu_dtc_table_1[ZV_DATA_TYPE_COUNT];

/* The row of a data type, or null for a number outside the table or not a valid type. */
const zv_data_type_info_t *cu_data_type_info_1(int data_type);

/* The one shared empty array. It is immutable: never write to it. The free routines leave it
 * alone, and cu_new_array_1(0) answers it. */
extern zv_array_t *const cu_ptr_empty_array_1;

/* A new zeroed array of `count` slots (the shared empty array for 0), or null without memory. */
zv_array_t *cu_new_array_1(uint32_t count);
/* New zeroed structured data of `count` elements (type ZV_UNKNOWN each), or null. */
zv_structured_data_t *cu_new_sd_1(uint32_t count);
/* A new binary value holding a copy of `length` bytes, or null. */
zv_binary_t *cu_new_binary_1(const void *data, uint32_t length);

/* Frees the memory a value of `data_type` owns, elements included, and clears the pointer.
 * Numbers and unknown types own nothing. */
void cu_free_value_1(zv_data_type_t data_type, zv_value_t *value);
/* Frees structured data with every element's memory. */
void cu_free_sd_1(zv_structured_data_t *sd);
/* Frees an array of the given array type with its elements' memory. */
void cu_free_array_1(zv_data_type_t array_type, zv_array_t *array);
/* Frees the memory owned by each of `count` attribute values; the block itself stays. */
void cu_free_attribute_values_1(rm_attribute_value_t *values, uint32_t count);

/* Deep copy of a value of `data_type` into *copy: 0, 12 (ENOMEM) with *copy zeroed when
 * memory ran out, or 22 (EINVAL) for an unknown type. A null pointer copies as null. */
int cu_copy_value_1(zv_data_type_t data_type, const zv_value_t *value, zv_value_t *copy);

#ifdef __cplusplus
}
#endif
