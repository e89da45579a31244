/*
 * Runs the variable-string functions and compares texts, error flags and offsets with expected
 * values. Record owns one record and stores the pointer each edit returns, so that a moved block
 * is followed and the current one is deleted at the end. Edits that must succeed and edits that
 * must fail stand in two tables of functions, each run on a fresh Record.
 */
#include "platform/grindle/vstring/VarString.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

// Holds one record and always uses the record an edit returns.
class Record {
 public:
  explicit Record(const char *text = "") : record_(zel_createVarStringFromString(text)) {}
  ~Record() { zel_deleteVarString(record_); }
  // A copy would delete the same record twice.
  Record(const Record &) = delete;
  Record &operator=(const Record &) = delete;

  template <class Edit>
  Record &edit(Edit &&change) {
    // The edit may have freed the old block, so the old pointer must not be used again.
    record_ = change(record_);
    return *this;
  }
  std::string text() const { return zel_VarStringText(record_); }
  bool error() const { return (record_->flags & ZEL_VARSTRING_ERROR) != 0; }
  zel_VarString *get() const { return record_; }

 private:
  zel_VarString *record_;
};

TEST(VarString, LayoutIsReadInPlace) {
  Record r("abc");
  const char *bytes = reinterpret_cast<const char *>(r.get());
  EXPECT_STREQ(bytes + 44, "abc");
  r.get()->lengthLimit = 2;
  // Read through raw offsets, as a caller without the struct would, to pin the limit word at 40
  // and the flag in the first word.
  EXPECT_EQ(*reinterpret_cast<const std::uint32_t *>(bytes + 40), 2u);
  r.get()->flags |= ZEL_VARSTRING_ERROR;
  EXPECT_EQ(*reinterpret_cast<const std::uint32_t *>(bytes) & 0x10000000u, 0x10000000u);
}

TEST(VarString, EditsReturnTheRecordToUse) {
  Record r;
  // The record starts with capacity 0 and grows by exactly the character added, so each append
  // asks for a larger block.
  for (int i = 0; i < 200; ++i) r.edit([](zel_VarString *v) { return zel_addChar2VarString(v, 'x'); });
  EXPECT_EQ(r.text(), std::string(200, 'x'));
  // Takes out offsets 1 to 198 and leaves the first and last 'x'; the capacity stays 200.
  r.edit([](zel_VarString *v) { return zel_VarStringRemove(v, 1, 198); });
  EXPECT_EQ(r.text(), "xx");
  // Source and destination share one block here, the case for which splice copies the text first.
  r.edit([&](zel_VarString *v) { return zel_addString2VarString(v, zel_VarStringText(v)); });
  EXPECT_EQ(r.text(), "xxxx") << "appending the record's own text";
  EXPECT_FALSE(r.error());
}

TEST(VarString, NullRecordStartsANewOne) {
  // 255 in base 16 gives two remainders of 15, hence "ff".
  zel_VarString *v = zel_addLong2VarString(nullptr, 255, 0, 16);
  ASSERT_EQ(zel_checkVarString(v), ZEL_VARSTRING_OK);
  EXPECT_STREQ(zel_VarStringText(v), "ff");
  zel_deleteVarString(v);
}

TEST(VarString, OpenChoices) {
  struct Case {
    const char *start;
    zel_VarString *(*edit)(zel_VarString *);
    const char *expected;
  };
  // Edge values among them are an insertion offset equal to the length, a pattern whose matches
  // overlap, a width already exceeded, a count past the end and a removal offset at the end. None
  // of these may set the error flag.
  const Case cases[] = {
      {"bc", [](zel_VarString *v) { return zel_insertInVarString(v, "a", 0); }, "abc"},
      {"ac", [](zel_VarString *v) { return zel_insertInVarString(v, "b", 1); }, "abc"},
      {"ab", [](zel_VarString *v) { return zel_insertInVarString(v, "c", 2); }, "abc"},
      {"a.b.c", [](zel_VarString *v) { return zel_VarStringSubstitute(v, ".", "--", 0); }, "a--b--c"},
      {"a.b.c", [](zel_VarString *v) { return zel_VarStringSubstitute(v, ".", "", 1); }, "ab.c"},
      {"aaa", [](zel_VarString *v) { return zel_VarStringSubstitute(v, "aa", "b", 0); }, "ba"},
      {"ff", [](zel_VarString *v) { return zel_VarStringJustify(v, 8, '0'); }, "000000ff"},
      {"123456789", [](zel_VarString *v) { return zel_VarStringJustify(v, 8, '0'); }, "123456789"},
      {"", [](zel_VarString *v) { return zel_addLong2VarString(v, 4096, 6, 16); }, "001000"},
      {"x", [](zel_VarString *v) { return zel_addInt2VarString(v, 0xABCDEFul, 16); }, "xabcdef"},
      {"  a b  ", [](zel_VarString *v) { return zel_VarStringStripLeading(v); }, "a b  "},
      {"  a b  ", [](zel_VarString *v) { return zel_VarStringStripTrailing(v); }, "  a b"},
      {"MiXed9", [](zel_VarString *v) { return zel_VarStringToLower(v); }, "mixed9"},
      {"MiXed9", [](zel_VarString *v) { return zel_VarStringToUpper(v); }, "MIXED9"},
      {"abc", [](zel_VarString *v) { return zel_VarStringRemove(v, 1, 99); }, "a"},
      {"abc", [](zel_VarString *v) { return zel_VarStringRemove(v, 3, 1); }, "abc"},
      {"abcdef", [](zel_VarString *v) { return zel_addStringN2VarString(v, "ghij", 2); }, "abcdefgh"},
      {"abcdef", [](zel_VarString *v) { return zel_changeVarString(v, 3); }, "abc"},
  };
  for (const Case &c : cases) {
    Record r(c.start);
    r.edit(c.edit);
    EXPECT_EQ(r.text(), c.expected) << "from '" << c.start << "'";
    EXPECT_FALSE(r.error()) << "from '" << c.start << "'";
  }
}

TEST(VarString, BadArgumentsSetTheFlagAndKeepTheText) {
  // The text is "abc", so offset 4 is the first one past the end; 3 would append. Base 1 is just
  // below the lowest base.
  zel_VarString *(*const edits[])(zel_VarString *) = {
      [](zel_VarString *v) { return zel_insertInVarString(v, "x", 4); },
      [](zel_VarString *v) { return zel_insertInVarString(v, nullptr, 0); },
      [](zel_VarString *v) { return zel_addString2VarString(v, nullptr); },
      [](zel_VarString *v) { return zel_addChar2VarString(v, '\0'); },
      [](zel_VarString *v) { return zel_VarStringSubstitute(v, "", "x", 0); },
      [](zel_VarString *v) { return zel_addLong2VarString(v, 1, 0, 1); },
      [](zel_VarString *v) { return zel_VarStringJustify(v, 9, '\0'); },
  };
  for (auto editOf : edits) {
    Record r("abc");
    r.edit(editOf);
    EXPECT_TRUE(r.error());
    EXPECT_EQ(r.text(), "abc");
    r.edit([](zel_VarString *v) { return zel_addChar2VarString(v, 'd'); });
    EXPECT_EQ(r.text(), "abcd") << "edits go on while the flag is set";
    EXPECT_TRUE(r.error()) << "the flag stays until the caller clears it";
  }
}

TEST(VarString, LengthLimitCutsEdits) {
  Record r("abc");
  r.edit([](zel_VarString *v) { return zel_changeVarString(v, 5); });
  r.get()->lengthLimit = 5;
  // The 8 characters "abcdefgh" are built first, which grows the capacity from 5 to 8, and are
  // then cut to 5.
  r.edit([](zel_VarString *v) { return zel_addString2VarString(v, "defgh"); });
  EXPECT_EQ(r.text(), "abcde");
  // "XYabcde" is cut to 5 again, so the insertion pushes out the old end and not the new text.
  r.edit([](zel_VarString *v) { return zel_insertInVarString(v, "XY", 0); });
  EXPECT_EQ(r.text(), "XYabc");
  EXPECT_FALSE(r.error());
}

TEST(VarString, SearchesAndComparisons) {
  Record r("abcabc");
  EXPECT_EQ(zel_VarStringIndexOf(r.get(), "bc", 0), 1);
  EXPECT_EQ(zel_VarStringIndexOf(r.get(), "bc", 2), 4);
  EXPECT_EQ(zel_VarStringIndexOf(r.get(), "x", 0), -1);
  EXPECT_EQ(zel_VarStringIndexOf(r.get(), "a", 7), -1);
  EXPECT_EQ(zel_VarStringLastIndexOf(r.get(), "bc", 0), 4);
  EXPECT_EQ(zel_VarStringLastIndexOf(r.get(), "bc", 5), -1);
  EXPECT_EQ(zel_cmpVarString(r.get(), "abcabc"), 0);
  // The third characters decide: 'c' sorts before 'd', although the record's text is longer.
  EXPECT_LT(zel_cmpVarString(r.get(), "abd"), 0);
  EXPECT_GT(zel_cmpVarString(r.get(), nullptr), 0);
  Record same("abcabc");
  EXPECT_EQ(zel_cmpVarVarString(r.get(), same.get()), 0);
}

TEST(VarString, CheckTellsLiveRecords) {
  EXPECT_EQ(zel_checkVarString(nullptr), ZEL_VARSTRING_NULL);
  Record r("x");
  EXPECT_EQ(zel_checkVarString(r.get()), ZEL_VARSTRING_OK);
  // A zeroed header has magic 0, which the check tells from a live record.
  zel_VarString forged{};
  EXPECT_EQ(zel_checkVarString(&forged), ZEL_VARSTRING_CORRUPT);
  EXPECT_EQ(zel_strlen(nullptr), 0u);
}

}  // namespace
