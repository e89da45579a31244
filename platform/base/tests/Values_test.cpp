/*
 * Checks the typed values: their memory layout, the table of type properties, and copying and
 * freeing. The data type passed beside a value tells the library which union member is live and
 * whether it owns memory, so the copy and free calls must be given the type the value was built
 * with. The tests build values by hand, copy them deeply, and free original and copy separately.
 */
#include "platform/base/Values.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

TEST(Values, LayoutsAreTheOnesCallersBuildByHand) {
  // The array's 16 bytes are an 8-byte head, with the count and padding, and room for one 8-byte
  // element. A changed offset would make code that fills these structures itself write to the
  // wrong place.
  EXPECT_EQ(sizeof(zv_value_t), 8u);
  EXPECT_EQ(sizeof(zv_array_t), 16u);
  EXPECT_EQ(offsetof(zv_array_t, elements), 8u);
  EXPECT_EQ(offsetof(zv_structured_data_t, elements), 8u);
}

TEST(Values, PropertyTableTellsWhichTypesOwnMemory) {
  // For a type that is no array, element is the type itself; for an array it is the type to use
  // when handling each element. 12 is a gap in the numbering, and -1 and ZV_DATA_TYPE_COUNT lie
  // just outside the table.
  struct Case { int type; bool valid; bool pointer; bool array; int element; };
  const Case cases[] = {
      {ZV_UINT32, true, false, false, ZV_UINT32},
      {ZV_CHAR_PTR, true, true, false, ZV_CHAR_PTR},
      {ZV_SD_PTR, true, true, false, ZV_SD_PTR},
      {ZV_RSRC_HANDLE_PTR_ARRAY, true, true, true, ZV_RSRC_HANDLE_PTR},
      {ZV_SD_PTR_ARRAY, true, true, true, ZV_SD_PTR},
      {ZV_UINT64_ARRAY, true, true, true, ZV_UINT64},
      {12, false, false, false, 0},
      {-1, false, false, false, 0},
      {ZV_DATA_TYPE_COUNT, false, false, false, 0},
  };
  for (const Case &c : cases) {
    const zv_data_type_info_t *info = cu_data_type_info_1(c.type);
    ASSERT_EQ(info != nullptr, c.valid) << c.type;
    // An unknown type has no entry, so there are no properties to compare.
    if (!info) continue;
    EXPECT_EQ((info->properties & ZV_DTP_POINTER) != 0, c.pointer) << info->name;
    EXPECT_EQ((info->properties & ZV_DTP_ARRAY) != 0, c.array) << info->name;
    EXPECT_EQ(info->element_type, c.element) << info->name;
  }
}

TEST(Values, EmptyArrayIsSharedAndNeverFreed) {
  zv_array_t *empty = cu_new_array_1(0);
  EXPECT_EQ(empty, cu_ptr_empty_array_1);
  EXPECT_EQ(empty->element_count, 0u);
  zv_value_t v;
  v.array = empty;
  // Freeing clears the caller's pointer but must leave the shared array alone, as other holders
  // still point at it.
  cu_free_value_1(ZV_CHAR_PTR_ARRAY, &v);
  EXPECT_EQ(v.array, nullptr);
  EXPECT_EQ(cu_ptr_empty_array_1->element_count, 0u);
}

// Nested data: an array of structured data holding a text, a handle and a binary value.
// A deep copy must own every block; freeing original and copy must free each once
// (the sanitizer build catches double frees and leaks).
TEST(Values, DeepCopyAndFreeOfNestedData) {
  zv_structured_data_t *sd = cu_new_sd_1(4);
  sd->elements[0].data_type = ZV_CHAR_PTR;
  // The text and the handle are allocated here and belong to the structured data from then on:
  // freeing the outer array releases them too.
  sd->elements[0].value.text = strdup("Operator");
  sd->elements[1].data_type = ZV_RSRC_HANDLE_PTR;
  sd->elements[1].value.handle = static_cast<zv_resource_handle_t *>(std::malloc(sizeof(zv_resource_handle_t)));
  cu_make_rsrc_hndl_1(3, 1, 9, 1, sd->elements[1].value.handle);
  sd->elements[2].data_type = ZV_BINARY_PTR;
  sd->elements[2].value.binary = cu_new_binary_1("\x01\x02\x03", 3);
  sd->elements[3].data_type = ZV_INT64;
  sd->elements[3].value.i64 = -5;
  zv_value_t original;
  original.array = cu_new_array_1(2);
  original.array->elements[0].sd = sd;
  // A null element is legal. Copying must keep it null and freeing must pass over it.
  original.array->elements[1].sd = nullptr;

  zv_value_t copy;
  ASSERT_EQ(cu_copy_value_1(ZV_SD_PTR_ARRAY, &original, &copy), 0);
  ASSERT_NE(copy.array, original.array);
  const zv_structured_data_t *c = copy.array->elements[0].sd;
  ASSERT_NE(c, sd);
  EXPECT_STREQ(c->elements[0].value.text, "Operator");
  // Equal text at a different address shows that the block was duplicated and not just pointed to.
  EXPECT_NE(c->elements[0].value.text, sd->elements[0].value.text);
  EXPECT_EQ(cu_rsrcs_are_same_1(c->elements[1].value.handle, sd->elements[1].value.handle), 1);
  EXPECT_EQ(c->elements[2].value.binary->length, 3u);
  EXPECT_EQ(0, std::memcmp(c->elements[2].value.binary->data, "\x01\x02\x03", 3));
  EXPECT_EQ(c->elements[3].value.i64, -5);
  EXPECT_EQ(copy.array->elements[1].sd, nullptr);

  cu_free_value_1(ZV_SD_PTR_ARRAY, &original);
  cu_free_value_1(ZV_SD_PTR_ARRAY, &copy);
  EXPECT_EQ(copy.array, nullptr);
}

TEST(Values, CopyRejectsUnknownTypes) {
  zv_value_t v{}, copy{};
  // The type is checked before the value is used, so 99 gives an error code instead of a copy.
  EXPECT_NE(cu_copy_value_1(static_cast<zv_data_type_t>(99), &v, &copy), 0);
  v.u32 = 7;
  EXPECT_EQ(cu_copy_value_1(ZV_UINT32, &v, &copy), 0);
  EXPECT_EQ(copy.u32, 7u);
}

TEST(Values, AttributeValuesFreeTheirMemoryOnly) {
  rm_attribute_value_t values[2];
  values[0] = {1, ZV_CHAR_PTR, {}};
  values[0].value.text = strdup("x");
  values[1] = {2, ZV_UINT32, {}};
  values[1].value.u32 = 4;
  // The array itself is on the stack, so the call may release only what the values point to. The
  // text is freed and set to null, while the number 4 stays.
  cu_free_attribute_values_1(values, 2);
  EXPECT_EQ(values[0].value.text, nullptr);
  EXPECT_EQ(values[1].value.u32, 4u);
}
