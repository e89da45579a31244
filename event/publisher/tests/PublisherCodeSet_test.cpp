// Texts of the system's code set converted to UTF-8.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "event/publisher/PublisherCodeSet.h"

namespace {

TEST(PublisherCodeSet, ConvertsWithAConverterAndAnswers17WithoutOne) {
  // A marker address that is never dereferenced; finding it unchanged shows that the call without
  // a converter leaves the output pointer alone.
  char *untouched = reinterpret_cast<char *>(0x1);
  EXPECT_EQ(publisher_convSysToUtf8(nullptr, "text", &untouched), 17);
  EXPECT_EQ(untouched, reinterpret_cast<char *>(0x1));
  cu_iconv_t *converter = nullptr;
  ASSERT_EQ(cu_iconv_open_1("ISO-8859-1", CU_ICONV_TO_UTF8, &converter), CU_ICONV_OK);
  char *result = nullptr;
  EXPECT_EQ(publisher_convSysToUtf8(converter, "Dom\xe4ne", &result), CU_ICONV_OK);
  ASSERT_NE(result, nullptr);
  // The single ISO-8859-1 byte e4 becomes the two UTF-8 bytes c3 a4, in a buffer the caller frees.
  EXPECT_STREQ(result, "Dom\xc3\xa4ne");
  std::free(result);
  cu_iconv_close_1(converter);
}

}  // namespace
