/*
 * Checks the layout of resource handles and the calls that build, compare and read them, including
 * their answers for null and for the invalid handle.
 */
#include "platform/base/ResourceHandle.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(ResourceHandle, IsTwentyBytesWithHeaderClassAndFourWords) {
  // The header and the class take two bytes each and the id sixteen: 2 + 2 + 16 = 20.
  EXPECT_EQ(sizeof(zv_resource_handle_t), 20u);
  EXPECT_EQ(offsetof(zv_resource_handle_t, class_id), 2u);
  EXPECT_EQ(offsetof(zv_resource_handle_t, id), 4u);
}

TEST(ResourceHandle, FixedResourceCarriesItsNodeId) {
  zv_resource_handle_t h;
  cu_make_rsrc_hndl_1(17, 1, 0x0123456789abcdefULL, 42, &h);
  EXPECT_TRUE(h.header & ZV_RH_FIXED);
  EXPECT_EQ(cu_rsrc_is_fixed_1(&h), 1);
  EXPECT_EQ(cu_get_resource_class_id_1(&h), 17);
  uint64_t node = 0;
  EXPECT_EQ(cu_get_resource_node_id_1(&h, &node), 0);
  EXPECT_EQ(node, 0x0123456789abcdefULL);

  zv_resource_handle_t floating;
  cu_make_rsrc_hndl_1(17, 0, 0x0123456789abcdefULL, 42, &floating);
  EXPECT_EQ(cu_rsrc_is_fixed_1(&floating), 0);
  // A value other than zero is put in first, so the check below proves that the failing call
  // clears the output.
  node = 7;
  EXPECT_NE(cu_get_resource_node_id_1(&floating, &node), 0);
  EXPECT_EQ(node, 0u);
  EXPECT_NE(cu_get_resource_node_id_1(nullptr, &node), 0);
}

TEST(ResourceHandle, SameResourceComparesClassAndIdentityNotHeader) {
  zv_resource_handle_t a, b;
  cu_make_rsrc_hndl_1(5, 0, 1, 2, &a);
  b = a;
  b.header = 0;
  EXPECT_EQ(cu_rsrcs_are_same_1(&a, &b), 1);
  b.class_id = 6;
  EXPECT_EQ(cu_rsrcs_are_same_1(&a, &b), 0);
  b = a;
  // Flipping one bit of the last word shows that the comparison reaches the end of the id.
  b.id[3] ^= 1;
  EXPECT_EQ(cu_rsrcs_are_same_1(&a, &b), 0);
  EXPECT_EQ(cu_rsrcs_are_same_1(&a, nullptr), 0);
}

TEST(ResourceHandle, InvalidHandleIsRecognisedByItsFirstWord) {
  const zv_resource_handle_t *invalid = cu_ptr_invld_rsrc_hndl_1;
  uint32_t word;
  std::memcpy(&word, invalid, sizeof word);
  // The word spans header and class; on a little-endian machine the header is its low half, giving
  // 0xffff3fff.
  EXPECT_EQ(word & 0xffff, 0x3fffu);
  EXPECT_EQ(word >> 16, 0xffffu);
  EXPECT_EQ(cu_get_resource_class_id_1(invalid), 0xffff);
  EXPECT_EQ(cu_rsrc_is_fixed_1(invalid), 0);
  EXPECT_EQ(cu_get_resource_class_id_1(nullptr), 0xffff);
}
