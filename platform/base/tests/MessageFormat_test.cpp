/*
 * Checks which insert types a message text declares, and which texts are refused.
 */
#include "platform/base/internal/MessageFormat.h"

#include <gtest/gtest.h>

using dorv_base::declaredInserts;

TEST(MessageFormat, DeclaredInsertsFollowPositionsAndLengthModifiers) {
  struct Case { const char *text; std::vector<cu_insert_type_t> want; };
  const Case cases[] = {
      {"no inserts 100%%", {}},
      {"%2$d then %1$s", {CU_INSERT_TEXT, CU_INSERT_INT}},
      {"%1$s twice %1$s", {CU_INSERT_TEXT}},
      {"%s %i %u %ld %llu %hd %x %c %5.2f %p %-10s",
       {CU_INSERT_TEXT, CU_INSERT_INT, CU_INSERT_UINT, CU_INSERT_LONG, CU_INSERT_ULONGLONG, CU_INSERT_INT,
        CU_INSERT_UINT, CU_INSERT_INT, CU_INSERT_DOUBLE, CU_INSERT_POINTER, CU_INSERT_TEXT}},
      {"%1$llu", {CU_INSERT_ULONGLONG}},
      {"%100d width, not position", {CU_INSERT_INT}},
  };
  for (const Case &c : cases) {
    auto got = declaredInserts(c.text);
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(*got, c.want) << c.text;
  }
  // For example, "%1$s %1$d" gives one insert two types, and "%*d" would take an extra argument
  // for its width.
  for (const char *bad : {"%n", "%1$s %1$d", "%0$s", "%65$s", "%lls", "%Lf", "%*d", "%zu", "%ls", "%lhd", "trailing %"}) {
    EXPECT_FALSE(declaredInserts(bad).has_value()) << bad;
  }
}
