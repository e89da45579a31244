// Package errors from a resource manager's table: texts with inserts, numbers outside the
// table, and the exception forms.
#include <gtest/gtest.h>

#include "agent/PkgError.h"
#include "platform/base/CErrorException.h"

namespace {

// Three entries but a bound of 2: the bound is the highest usable index, not the entry count.
const char *const kTexts[] = {"Reserved: DO NOT USE!\n", "9999-001 First %1$s.\n", "9999-002 Second %1$d.\n"};
const vek_agent::PkgCatalogue kCatalogue = {"pkg_test.cat", kTexts, 2, "Bad message id for message set Test_set\n",
                                          "pkg_test", nullptr};

TEST(PkgErrorTest, BuildsFromTheTableAndRefusesNumbersOutsideIt) {
  struct Case {
    int32_t number;
    const char *expected;
  };
  // Number 1 is the lowest valid one, while 0 and 3 lie just outside either end. The fallback text
  // has no placeholder, so the insert x does not show in it.
  const Case cases[] = {{1, "9999-001 First x.\n"},
                        {0, "Bad message id for message set Test_set\n"},
                        {3, "Bad message id for message set Test_set\n"}};
  for (const Case &c : cases) {
    cu_error_t *error = vek_agent::pkg_error(kCatalogue, 0x1000f, c.number, "fn", nullptr, "x");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(cu_get_error_id_1(error), 0x1000f);
    EXPECT_STREQ(cu_get_errmsg_1(error), c.expected) << c.number;
    EXPECT_STREQ(error->catalog, "pkg_test.cat");
    // The error keeps the number that was asked for, even when its text is the fallback.
    EXPECT_EQ(error->msg_number, c.number);
    cu_rel_error_1(error);
  }
}

TEST(PkgErrorTest, ExceptionsCarryTheErrorAndWhereItWasRaised) {
  try {
    vek_agent::PXHException(kCatalogue, "fn", 12, "file.cpp", 65551, 2, 7);
    FAIL();
  } catch (const dorv_base::CErrorException &e) {
    EXPECT_EQ(e.getErrorCode(), 65551);
    EXPECT_STREQ(e.what(), "9999-002 Second 7.\n");
    EXPECT_EQ(e.getLine(), 12u);
  }
  cu_error_t *error = vek_agent::pkg_error(kCatalogue, 4, 1, "fn", nullptr, "y");
  // The throwing overload adopts the error, so this test must not release it as the first one
  // does.
  EXPECT_THROW(vek_agent::PXHException(kCatalogue, "fn", 1, "f", error), dorv_base::CErrorException);
}

}  // namespace
