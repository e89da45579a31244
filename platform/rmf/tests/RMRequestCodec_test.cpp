// The byte form of requests and answers: every data type survives a round trip, and
// damaged or hostile bytes give RMCodecError.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/rmf/RMRequestCodec.h"

namespace {

using namespace dorv_rmf2v;

// Builds a request that fills nearly every field, encodes and decodes it, and compares the result
// field by field, then does the same with an answer that reuses its values. The second test starts
// from valid bytes and damages one place at a time, so each refusal has a single cause. It finds
// those places by computing offsets into the encoding, so a change of layout must be followed
// there.
TEST(RequestCodec, RequestsAndAnswersRoundTripWithEveryKindOfValue) {
  RMRequest r;
  r.kind = RMRequestKind::SetAttributeValues;
  r.className = "Rmf.Sample";
  zv_resource_handle_t h{0x4001, 7, {1, 2, 3, 4}};
  r.handles = {h, h};
  zv_value_t v{};
  v.u32 = 5;
  r.values.add(1, ZV_UINT32, v);
  v.i64 = -9;
  r.values.add(2, ZV_INT64, v);
  v.f64 = 2.5;
  r.values.add(3, ZV_FLOAT64, v);
  v.text = const_cast<char *>("text");
  r.values.add(4, ZV_CHAR_PTR, v);
  // A null text must come back as null and not as an empty string.
  v.text = nullptr;
  r.values.add(5, ZV_CHAR_PTR, v);
  v.handle = &h;
  r.values.add(6, ZV_RSRC_HANDLE_PTR, v);
  // The data starts with a zero byte and its length is given, so a codec that treated it as a C
  // string would lose it.
  zv_binary_t *binary = cu_new_binary_1("\0\1\2", 3);
  v.binary = binary;
  r.values.add(7, ZV_BINARY_PTR, v);
  // The list holds its own copy, so the original can be freed before the request is encoded.
  cu_free_value_1(ZV_BINARY_PTR, &v);
  zv_array_t *texts = cu_new_array_1(2);
  // The elements are allocated with strdup because the array is handed over whole and its new
  // owner frees them.
  texts->elements[0].text = strdup("a");
  texts->elements[1].text = strdup("b");
  rm_attribute_value_t array{8, ZV_CHAR_PTR_ARRAY, {}};
  array.value.array = texts;
  // Unlike add(), adopt() takes over the value itself, so nothing here frees the array.
  r.values.adopt(array);
  zv_structured_data_t *inner = RMMakeSdImm(1, {RMImmU64(77)});
  v.sd = inner;
  r.input.reset(RMMakeSdImm(2, {RMImmText("x"), RMSdImm{ZV_SD_PTR, v}}));
  // The outer structure has copied the inner one, which still belongs to this test.
  cu_free_sd_1(inner);
  r.ids = {3, 1};
  r.hasSelect = true;
  r.select = "Name == 'a'";
  r.actionId = 4;
  r.client = {1000, 100, 0, ""};
  r.hops = 2;

  RMRequest back = RMDecodeRequest(RMEncodeRequest(r));
  EXPECT_EQ(back.kind, r.kind);
  EXPECT_EQ(back.className, r.className);
  ASSERT_EQ(back.handles.size(), 2u);
  EXPECT_EQ(std::memcmp(&back.handles[1], &h, sizeof h), 0);
  ASSERT_EQ(back.values.count(), 8u);
  EXPECT_EQ(back.values[0].value.u32, 5u);
  EXPECT_EQ(back.values[1].value.i64, -9);
  EXPECT_EQ(back.values[2].value.f64, 2.5);
  EXPECT_STREQ(back.values[3].value.text, "text");
  EXPECT_EQ(back.values[4].value.text, nullptr);
  EXPECT_TRUE(cu_rsrcs_are_same_1(back.values[5].value.handle, &h));
  ASSERT_EQ(back.values[6].value.binary->length, 3u);
  EXPECT_EQ(back.values[6].value.binary->data[2], 2);
  ASSERT_EQ(back.values[7].value.array->element_count, 2u);
  EXPECT_STREQ(back.values[7].value.array->elements[1].text, "b");
  ASSERT_NE(back.input, nullptr);
  EXPECT_STREQ(back.input->elements[0].value.text, "x");
  EXPECT_EQ(back.input->elements[1].value.sd->elements[0].value.u64, 77u);
  EXPECT_EQ(back.ids, r.ids);
  EXPECT_TRUE(back.hasSelect);
  EXPECT_EQ(back.select, r.select);
  EXPECT_EQ(back.actionId, 4);
  EXPECT_EQ(back.client.uid, 1000u);
  EXPECT_EQ(back.client.gid, 100u);
  EXPECT_EQ(back.hops, 2u);

  RMAnswer a;
  a.kind = RMAnswerKind::AttributeValue;
  a.handle = h;
  a.attributeId = 6;
  a.values = RMAttrList(r.values.data(), 2);
  // Copied because the request keeps its own input; sharing the pointer would free it twice.
  a.output = RMCopySd(r.input.get());
  a.error = RMCommonError(RM_ERR_NODE_DOWN);
  RMAnswer answered = RMDecodeAnswer(RMEncodeAnswer(a));
  EXPECT_EQ(answered.kind, a.kind);
  EXPECT_EQ(answered.attributeId, 6);
  EXPECT_EQ(answered.values.count(), 2u);
  EXPECT_EQ(answered.errorId(), RM_ERR_NODE_DOWN);
  EXPECT_STREQ(cu_get_errmsg_1(answered.error.get()), cu_get_errmsg_1(a.error.get()));
  EXPECT_EQ(answered.output->element_count, 2u);
}

TEST(RequestCodec, DamagedBytesAreRefused) {
  RMRequest r;
  r.kind = RMRequestKind::DefineResource;
  r.className = "Rmf.Sample";
  zv_value_t v{};
  v.text = const_cast<char *>("name");
  r.values.add(1, ZV_CHAR_PTR, v);
  std::string good = RMEncodeRequest(r);

  std::string hugeCount = good;
  // The handle count follows the version, kind and class name.
  size_t at = 1 + 4 + 4 + r.className.size();
  // Read low byte first, this is a count of 2147483647 handles in a message of a few dozen bytes.
  // The length is passed explicitly, as it must be for the patches below that contain zero bytes.
  hugeCount.replace(at, 4, std::string("\xff\xff\xff\x7f", 4));
  std::string badType = good;
  // With no handles, the type of the first value follows three four-byte fields: handle count,
  // value count and attribute id. For this class name, at is 19, so the type is at 31.
  badType.replace(at + 4 + 4 + 4, 4, std::string("\x63\0\0\0", 4));
  std::string badKind = good;
  badKind.replace(1, 4, std::string("\x99\0\0\0", 4));
  // Covers a cut tail, a surplus byte, the three patches, another version byte and empty input.
  const std::string cases[] = {good.substr(0, good.size() - 3), good + "x", hugeCount, badType, badKind,
                               std::string("\x02", 1) + good.substr(1), ""};
  for (const std::string &bytes : cases) EXPECT_THROW(RMDecodeRequest(bytes), RMCodecError);

  // Structured data nested deeper than the limit is refused on both sides.
  RMSdPtr deep(RMMakeSdImm(1, {RMImmU32(1)}));
  // Starting from one level, the loop adds RM_CODEC_DEPTH + 2 more, which is past the limit.
  for (int i = 0; i <= RM_CODEC_DEPTH + 1; ++i) {
    zv_value_t nested{};
    nested.sd = deep.get();
    // The new outer level copies the old structure before reset() frees it.
    deep.reset(RMMakeSdImm(1, {RMSdImm{ZV_SD_PTR, nested}}));
  }
  r.input = std::move(deep);
  EXPECT_THROW(RMEncodeRequest(r), RMCodecError);
}

}  // namespace
