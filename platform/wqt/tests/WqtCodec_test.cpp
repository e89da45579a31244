/*
 * Encodes requests, answers, events, reports and class schemas, decodes them again and compares
 * the fields. The other half damages valid encodings, by cutting, extending or patching bytes at
 * computed offsets, and expects WqtCodecError. Those offsets depend on the byte layout, so a
 * change of the format has to be followed here. The sample values nest a text, an array and a
 * handle, so copying and freeing of owned memory is exercised along the way.
 */
#include "platform/wqt/WqtCodec.h"

#include <gtest/gtest.h>

#include <cstring>

namespace dorv_wqt {
namespace {

// Puts the word at the start of the id and its complement at the end, so a codec that drops or
// shifts part of the id is noticed. For word 11, id[0] is 11 and id[3] is 0xFFFFFFF4.
zv_resource_handle_t handleOf(uint16_t classId, uint32_t word) {
  zv_resource_handle_t h{};
  h.header = 0x4001;
  h.class_id = classId;
  h.id[0] = word;
  h.id[3] = ~word;
  return h;
}

// Structured data holding a text, a uint32 array and a nested handle.
WqtValue nestedValue() {
  zv_structured_data_t *sd = cu_new_sd_1(3);
  sd->elements[0].data_type = ZV_CHAR_PTR;
  // Heap copy, because freeing the structured data below also frees the text it holds.
  sd->elements[0].value.text = strdup("node2");
  sd->elements[1].data_type = ZV_UINT32_ARRAY;
  sd->elements[1].value.array = cu_new_array_1(2);
  sd->elements[1].value.array->elements[0].u32 = 7;
  sd->elements[1].value.array->elements[1].u32 = 9;
  zv_resource_handle_t h = handleOf(3, 11);
  zv_value_t hv{};
  hv.handle = &h;
  sd->elements[2].data_type = ZV_RSRC_HANDLE_PTR;
  // Copies the handle to the heap. Storing &h directly would leave a pointer to a local that the
  // later free must not touch.
  cu_copy_value_1(ZV_RSRC_HANDLE_PTR, &hv, &sd->elements[2].value);
  zv_value_t v{};
  v.sd = sd;
  WqtValue out(ZV_SD_PTR, v);
  // The WqtValue has its own deep copy by now, so the original tree is freed here and out stays
  // valid.
  cu_free_value_1(ZV_SD_PTR, &v);
  return out;
}

// Checks one leaf of each kind. A failed ASSERT returns from this helper only, and the calling
// test goes on.
void expectNested(const WqtValue &v) {
  ASSERT_EQ(v.type(), ZV_SD_PTR);
  const zv_structured_data_t *sd = v.value().sd;
  ASSERT_EQ(sd->element_count, 3u);
  EXPECT_STREQ(sd->elements[0].value.text, "node2");
  ASSERT_EQ(sd->elements[1].value.array->element_count, 2u);
  EXPECT_EQ(sd->elements[1].value.array->elements[1].u32, 9u);
  EXPECT_EQ(sd->elements[2].value.handle->id[0], 11u);
  EXPECT_EQ(sd->elements[2].value.handle->id[3], ~11u);
}

// Fills the fields with values that differ from one another, so two fields swapped by the codec
// would show up.
WqtRequest sampleRequest() {
  WqtRequest q;
  q.kind = WqtRequestKind::RegisterSelect;
  q.options = 0x401;
  q.className = "VEK.Test";
  q.selectString = "Name like 'a%'";
  q.actionName = "Act";
  q.expression = "OpState != OpState@P";
  q.rearmExpression = "OpState == 1";
  q.handles = {handleOf(3, 1), handleOf(3, 2)};
  q.names = {"Name", "OpState"};
  q.attrs.push_back({"Name", 1, WqtValue::of_text("r1")});
  q.data = nestedValue();
  q.registrationId = 42;
  return q;
}

TEST(WqtCodec, RequestAnswerAndEventSurviveTheRoundTrip) {
  const WqtRequest q = decodeWqtRequest(encodeWqtRequest(sampleRequest()));
  EXPECT_EQ(q.kind, WqtRequestKind::RegisterSelect);
  EXPECT_EQ(q.options, 0x401u);
  EXPECT_EQ(q.className, "VEK.Test");
  EXPECT_EQ(q.selectString, "Name like 'a%'");
  EXPECT_EQ(q.actionName, "Act");
  EXPECT_EQ(q.expression, "OpState != OpState@P");
  EXPECT_EQ(q.rearmExpression, "OpState == 1");
  ASSERT_EQ(q.handles.size(), 2u);
  EXPECT_EQ(q.handles[1].id[0], 2u);
  EXPECT_EQ(q.names, (std::vector<std::string>{"Name", "OpState"}));
  ASSERT_EQ(q.attrs.size(), 1u);
  EXPECT_EQ(q.attrs[0].id, 1);
  EXPECT_STREQ(q.attrs[0].value.value().text, "r1");
  expectNested(q.data);
  EXPECT_EQ(q.registrationId, 42u);

  WqtAnswer a = WqtAnswer::failure(0x10012, "gone");
  // failure() already made the first item, which carries the error. This adds a second one, so the
  // decoded answer has two.
  a.items.emplace_back();
  a.items.back().name = "VEK.Test";
  a.items.back().handle = handleOf(3, 5);
  a.items.back().handles = {handleOf(3, 6)};
  a.items.back().number = 3;
  a.items.back().properties = 0x10;
  a.items.back().dataType = ZV_SD_PTR;
  a.items.back().data = nestedValue();
  const WqtAnswer b = decodeWqtAnswer(encodeWqtAnswer(a));
  ASSERT_EQ(b.items.size(), 2u);
  EXPECT_EQ(b.items[0].error.number, 0x10012u);
  EXPECT_EQ(b.items[0].error.message, "gone");
  EXPECT_EQ(b.items[1].name, "VEK.Test");
  EXPECT_EQ(b.items[1].handle.id[0], 5u);
  EXPECT_EQ(b.items[1].handles.at(0).id[0], 6u);
  EXPECT_EQ(b.items[1].number, 3u);
  EXPECT_EQ(b.items[1].properties, 0x10u);
  EXPECT_EQ(b.items[1].dataType, ZV_SD_PTR);
  expectNested(b.items[1].data);

  WqtEvent e;
  e.registrationId = 7;
  e.flags = 0x3;
  e.handle = handleOf(3, 8);
  e.attrs.push_back({"OpState", 2, WqtValue::of_uint32(1)});
  e.nodeName = "node3";
  const WqtEvent f = decodeWqtEvent(encodeWqtEvent(e));
  EXPECT_EQ(f.registrationId, 7u);
  EXPECT_EQ(f.flags, 0x3u);
  EXPECT_EQ(f.handle.id[0], 8u);
  ASSERT_EQ(f.attrs.size(), 1u);
  EXPECT_EQ(f.attrs[0].value.value().u32, 1u);
  EXPECT_EQ(f.nodeName, "node3");
}

TEST(WqtCodec, EveryTruncationAndTrailingByteIsRefused) {
  const std::string bytes = encodeWqtRequest(sampleRequest());
  // Tries each proper prefix, from no bytes at all to one byte short, so a length check missing in
  // a single field is enough to fail.
  for (size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_THROW(decodeWqtRequest(std::string_view(bytes).substr(0, n)), WqtCodecError) << n;
  }
  // A complete request followed by one more byte is refused too: the decoder must use up its input
  // exactly.
  EXPECT_THROW(decodeWqtRequest(bytes + '\0'), WqtCodecError);
}

// Patches a u32 at `offset` of a valid encoding.
std::string patched(std::string bytes, size_t offset, uint32_t v) {
  // Writes the lowest byte first, so 12 becomes 0C 00 00 00.
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return bytes;
}

TEST(WqtCodec, HostileFieldsAreRefused) {
  WqtAnswer empty;
  const std::string answer = encodeWqtAnswer(empty);  // version, u32 count
  // The count starts at offset 1, behind the version byte. It now announces 0xFFFFFFFF items with
  // no bytes to back them.
  EXPECT_THROW(decodeWqtAnswer(patched(answer, 1, 0xFFFFFFFF)), WqtCodecError);

  WqtEvent e;
  e.attrs.push_back({"A", 1, WqtValue::of_text("x")});
  const std::string event = encodeWqtEvent(e);
  // version, reg id, error number, message, flags, handle (20), attr count, name "A", id, type
  const size_t typeAt = 1 + 4 + 4 + 4 + 4 + 20 + 4 + 5 + 4;
  // typeAt adds up to 50. The name "A" takes 5 bytes, a four-byte length and one character, and
  // the message is unset, so only its four-byte length is there.
  EXPECT_THROW(decodeWqtEvent(patched(event, typeAt, 12)), WqtCodecError);   // unused type
  EXPECT_THROW(decodeWqtEvent(patched(event, typeAt, 999)), WqtCodecError);  // no such type
  std::string withZero = event;
  // The last four bytes are the length of the unset node name, so the byte before them is the x. A
  // zero inside a text would cut it short for code that reads it as a C string.
  withZero[withZero.size() - 5] = '\0';  // the text "x" now carries a zero byte
  EXPECT_THROW(decodeWqtEvent(withZero), WqtCodecError);

  std::string badKind = encodeWqtRequest(WqtRequest{});
  // Byte 1 holds the kind, right behind the version in byte 0 that is damaged below.
  badKind[1] = static_cast<char>(0xFF);
  EXPECT_THROW(decodeWqtRequest(badKind), WqtCodecError);
  std::string badVersion = encodeWqtRequest(WqtRequest{});
  badVersion[0] = 9;
  EXPECT_THROW(decodeWqtRequest(badVersion), WqtCodecError);
}

TEST(WqtCodec, StructuredDataNestedTooDeepIsRefused) {
  zv_value_t v{};
  v.u32 = 1;
  WqtValue value(ZV_UINT32, v);
  // Each pass wraps the value in one more structured data. Counting from 0 up to and including the
  // limit plus 1 gives WQT_CODEC_DEPTH + 2 levels.
  for (int depth = 0; depth <= WQT_CODEC_DEPTH + 1; ++depth) {
    zv_structured_data_t *sd = cu_new_sd_1(1);
    sd->elements[0].data_type = value.type();
    cu_copy_value_1(value.type(), &value.value(), &sd->elements[0].value);
    zv_value_t outer{};
    outer.sd = sd;
    value = WqtValue(ZV_SD_PTR, outer);
    // The assignment above made a deep copy, so the temporary tree is freed in each pass.
    cu_free_value_1(ZV_SD_PTR, &outer);
  }
  WqtRequest q;
  q.data = value;
  // Here the encoder itself refuses, so no message is produced that the decoder would have to
  // reject.
  EXPECT_THROW(encodeWqtRequest(q), WqtCodecError);
}

}  // namespace
}  // namespace dorv_wqt

namespace dorv_wqt {
namespace {

TEST(WqtCodec, ReportsAndSchemasSurviveTheRoundTrip) {
  WqtReport report;
  report.kind = WqtReportKind::Defined;
  report.className = "Rmf.Sample";
  report.handle = handleOf(9, 4);
  report.attrs.push_back({"OpState", -1, WqtValue::of_uint32(2)});
  const WqtReport back = decodeWqtReport(encodeWqtReport(report));
  EXPECT_EQ(back.kind, WqtReportKind::Defined);
  EXPECT_EQ(back.className, "Rmf.Sample");
  EXPECT_EQ(back.handle.id[0], 4u);
  ASSERT_EQ(back.attrs.size(), 1u);
  EXPECT_EQ(back.attrs[0].name, "OpState");
  EXPECT_EQ(back.attrs[0].value.value().u32, 2u);
  std::string badKind = encodeWqtReport(report);
  // As in a request, the kind is in byte 1, and 7 is not a valid report kind.
  badKind[1] = 7;
  EXPECT_THROW(decodeWqtReport(badKind), WqtCodecError);

  WqtClassSchema schema{"Rmf.Sample", {{"Name", ZV_CHAR_PTR, {}}, {"MoveState", ZV_SD_PTR, {{"State", ZV_UINT32}}}}};
  // Only the first attribute gets an id. The second keeps its default, and the check for -1 below
  // shows that a negative id survives the encoding.
  schema.attrs[0].id = 1;
  // The class attribute sets its id with the fourth initializer, 2, and has a field list of its
  // own next to that of MoveState.
  schema.classAttrs = {{"SupportingClasses", ZV_SD_PTR_ARRAY, {{"ClassName", ZV_CHAR_PTR}}, 2}};
  const WqtClassSchema same = decodeWqtSchema(encodeWqtSchema(schema));
  EXPECT_EQ(same.name, "Rmf.Sample");
  ASSERT_EQ(same.attrs.size(), 2u);
  EXPECT_EQ(same.attrs[0].id, 1);
  EXPECT_EQ(same.attrs[1].id, -1);
  EXPECT_EQ(same.attrs[1].type, ZV_SD_PTR);
  ASSERT_EQ(same.attrs[1].fields.size(), 1u);
  EXPECT_EQ(same.attrs[1].fields[0].first, "State");
  ASSERT_EQ(same.classAttrs.size(), 1u);
  EXPECT_EQ(same.classAttrs[0].name, "SupportingClasses");
  EXPECT_EQ(same.classAttrs[0].id, 2);
  EXPECT_EQ(same.classAttrs[0].type, ZV_SD_PTR_ARRAY);
  // A schema attribute of no valid type is refused.
  WqtClassSchema unknownType{"C", {{"A", ZV_UNKNOWN, {}}}};
  EXPECT_THROW(decodeWqtSchema(encodeWqtSchema(unknownType)), WqtCodecError);
}

}  // namespace
}  // namespace dorv_wqt
