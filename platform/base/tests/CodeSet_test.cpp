/*
 * Converts texts between named code sets and UTF-8 through the C converter interface and checks
 * results, failure codes and length handling. The helper opens a converter, converts one text,
 * copies and frees the output, and closes the converter again, so no shift state carries over from
 * one conversion to the next. The last test drives the interface directly, because it needs a null
 * code set and a zero input length.
 */
#include "platform/base/CodeSet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {
// Converts with a fresh converter; the result code, and the output on success.
int convert(const char *codeset, uint32_t direction, const std::string &input, std::string &output) {
  cu_iconv_t *c = nullptr;
  int rc = cu_iconv_open_1(codeset, direction, &c);
  if (rc != CU_ICONV_OK) return rc;
  char *out = reinterpret_cast<char *>(0x1);  // overwritten in every case
  size_t in_length = input.size(), out_length = 0;
  rc = cu_iconv_str_1(c, 0, input.data(), &in_length, &out, &out_length);
  if (rc == CU_ICONV_OK) {
    output.assign(out, out_length);
    std::free(out);
  } else {
    // A failed conversion must reset the pointer, so a caller has nothing to free and never sees
    // the invalid start value.
    EXPECT_EQ(out, nullptr);
  }
  cu_iconv_close_1(c);
  return rc;
}
}  // namespace

TEST(CodeSet, RoundTripsThroughUtf8) {
  // The literal is split because a hex escape takes every hex digit after it: \xdf followed
  // directly by e would be read as one longer escape.
  const std::string latin1 = "Gr\xfc\xdf" "e \xe0 tous";
  std::string utf8, back;
  ASSERT_EQ(convert("ISO-8859-1", CU_ICONV_TO_UTF8, latin1, utf8), CU_ICONV_OK);
  EXPECT_EQ(utf8, "Gr\xc3\xbc\xc3\x9f" "e \xc3\xa0 tous");
  ASSERT_EQ(convert("ISO-8859-1", CU_ICONV_FROM_UTF8, utf8, back), CU_ICONV_OK);
  EXPECT_EQ(back, latin1);
  // a stateful code set needs its closing shift sequence
  std::string jis, again;
  ASSERT_EQ(convert("ISO-2022-JP", CU_ICONV_FROM_UTF8, "\xe6\x97\xa5", jis), CU_ICONV_OK);
  ASSERT_EQ(convert("ISO-2022-JP", CU_ICONV_TO_UTF8, jis, again), CU_ICONV_OK);
  EXPECT_EQ(again, "\xe6\x97\xa5");
  // a long text grows the output buffer
  std::string big(10000, '\xe9'), big8;
  ASSERT_EQ(convert("ISO-8859-1", CU_ICONV_TO_UTF8, big, big8), CU_ICONV_OK);
  // Each 0xe9 byte becomes two bytes in UTF-8, so 10000 bytes give 20000.
  EXPECT_EQ(big8.size(), 20000u);
}

TEST(CodeSet, FailuresGiveTheirCodes) {
  std::string out;
  struct Case { const char *codeset; uint32_t direction; std::string input; int want; };
  // The cut text ends after two bytes of a three-byte character; the euro text is valid UTF-8, but
  // ISO-8859-1 has no such character.
  const Case cases[] = {
      {"NO-SUCH-CODESET", CU_ICONV_TO_UTF8, "x", CU_ICONV_NOT_SUPPORTED},
      {"ISO 8859-1", CU_ICONV_TO_UTF8, "x", CU_ICONV_BAD_ARGUMENT},
      {"", CU_ICONV_TO_UTF8, "x", CU_ICONV_BAD_ARGUMENT},
      {"ISO-8859-1", 3, "x", CU_ICONV_BAD_ARGUMENT},
      {"UTF-8", CU_ICONV_FROM_UTF8, "bad \xff\xfe utf-8", CU_ICONV_BAD_ARGUMENT},
      {"UTF-8", CU_ICONV_FROM_UTF8, "cut \xe6\x97", CU_ICONV_BAD_ARGUMENT},
      {"ISO-8859-1", CU_ICONV_FROM_UTF8, "euro \xe2\x82\xac", CU_ICONV_BAD_ARGUMENT},
  };
  for (const Case &c : cases) EXPECT_EQ(convert(c.codeset, c.direction, c.input, out), c.want) << c.codeset << " " << c.input;

  char *result = nullptr;
  EXPECT_EQ(cu_iconv_str_1(nullptr, 0, "x", nullptr, &result, nullptr), CU_ICONV_BAD_ARGUMENT);
  EXPECT_EQ(cu_iconv_open_1("UTF-8", CU_ICONV_TO_UTF8, nullptr), CU_ICONV_BAD_ARGUMENT);
  EXPECT_EQ(cu_iconv_close_1(nullptr), CU_ICONV_OK);
}

TEST(CodeSet, ZeroLengthMeansATerminatedTextAndNullTakesTheLocale) {
  cu_iconv_t *c = nullptr;
  ASSERT_EQ(cu_iconv_open_1(nullptr, CU_ICONV_TO_UTF8, &c), CU_ICONV_OK);
  char *out = nullptr;
  size_t in_length = 0, out_length = 0;
  ASSERT_EQ(cu_iconv_str_1(c, 0, "plain text", &in_length, &out, &out_length), CU_ICONV_OK);
  EXPECT_STREQ(out, "plain text");
  // The length found for the terminated input excludes the terminating zero: "plain text" gives
  // 10.
  EXPECT_EQ(out_length, 10u);
  std::free(out);
  cu_iconv_close_1(c);
}
