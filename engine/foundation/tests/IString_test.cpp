/*
 * Pins down IString's behaviour, much of it unlike std::string: positions and words count from 1,
 * zero often has a special meaning, and a failed edit leaves an error flag behind. Most tests run
 * small tables of cases, while the editing tests reuse one string, so there each expectation
 * depends on the lines before it.
 */
#include "engine/foundation/IString.h"

#include <gtest/gtest.h>

#include <exception>
#include <sstream>
#include <string>

namespace {

// Copies into a std::string so that EXPECT_EQ compares contents, not pointers.
std::string s(const IString &text) { return text.c_str(); }

// Length 0 means the rest of the text. A length past the end gives an empty string instead of a
// shortened one, as with (2, 5) on "abc".
TEST(IString, SubString) {
  const IString abc("abc");
  struct Case {
    unsigned start, length;
    const char *expected;
  } cases[] = {{1, 3, "abc"}, {2, 2, "bc"}, {3, 1, "c"}, {2, 5, ""},
               {3, 0, "c"},   {4, 0, ""},   {0, 1, ""},  {1, 0, "abc"}};
  for (const Case &c : cases)
    EXPECT_EQ(s(abc.subString(c.start, c.length)), c.expected) << c.start << "," << c.length;
  // The second number of substr is the position to stop before, not a length: from 2 up to 3 is
  // just "b". Zero again takes the rest.
  EXPECT_EQ(s(abc.substr(2, 3)), "b");
  EXPECT_EQ(s(abc.substr(2, 0)), "bc");
}

// A leading blank sticks to word 1 and the word is then counted again: " alpha" has word 1 "
// alpha" and word 2 "alpha". Runs of blanks inside separate once, a trailing blank adds no word, a
// tab does not separate, and word 0 acts as word 1.
TEST(IString, WordsKeepTheBlankQuirk) {
  struct Case {
    const char *text;
    unsigned n;
    const char *expected;
  } cases[] = {
      {"alpha beta  gamma", 0, "alpha"}, {"alpha beta  gamma", 1, "alpha"},
      {"alpha beta  gamma", 2, "beta"},  {"alpha beta  gamma", 3, "gamma"},
      {"alpha beta  gamma", 4, ""},      {" alpha", 1, " alpha"},
      {" alpha", 2, "alpha"},            {"alpha ", 1, "alpha"},
      {"alpha ", 2, ""},                 {"a\tb c", 1, "a\tb"},
  };
  for (const Case &c : cases) EXPECT_EQ(s(IString(c.text).word(c.n)), c.expected) << c.text << " " << c.n;
  struct Count {
    const char *text;
    unsigned words;
  } counts[] = {{"alpha beta  gamma", 3}, {" alpha", 2}, {"alpha ", 1}, {"", 0}, {"solo", 1}};
  for (const Count &c : counts) EXPECT_EQ(IString(c.text).numWords(), c.words) << c.text;
}

TEST(IString, PhrasesAndWordRemoval) {
  const IString list("n1 n2 n3 n2");
  EXPECT_EQ(list.wordIndexOfPhrase("n2"), 2u);
  // The search begins at word 3, but the result is still numbered from the start of the list.
  EXPECT_EQ(list.indexOfPhrase("n2", 3), 4u);
  EXPECT_EQ(list.wordIndexOfPhrase("n2 n3"), 2u);
  EXPECT_EQ(list.wordIndexOfPhrase("n"), 0u) << "whole words only";
  EXPECT_EQ(list.wordIndexOfPhrase(""), 0u);
  EXPECT_EQ(IString("").wordIndexOfPhrase("n1"), 0u);
  // A removed word takes a separating blank with it. A first word of 0 or past the end, or a count
  // of 0, leaves the text alone.
  struct Case {
    unsigned first, count;
    const char *expected;
  } cases[] = {{1, 1, "b c"}, {2, 1, "a c"}, {3, 1, "a b"}, {2, 2, "a"},
               {1, 3, ""},    {4, 1, "a b c"}, {0, 1, "a b c"}, {2, 0, "a b c"}};
  for (const Case &c : cases) {
    IString text("a b c");
    EXPECT_EQ(s(text.removeWords(c.first, c.count)), c.expected) << c.first << "," << c.count;
  }
}

// Zero means not found, which is why positions start at 1.
TEST(IString, SearchPositionsAreOneBased) {
  const IString text("abcabc");
  EXPECT_EQ(text.indexOf("x"), 0u);
  EXPECT_EQ(text.indexOf("a"), 1u);
  EXPECT_EQ(text.indexOf('c'), 3u);
  EXPECT_EQ(text.lastIndexOf("bc"), 5u);
  EXPECT_EQ(text.lastIndexOf('a'), 4u);
  // These results count from the start position: from 2 the text reads "bcabc", where 'c' and "ca"
  // are both at 2. Start 0 searches the whole text.
  EXPECT_EQ(text.find('c', 2), 2u);
  EXPECT_EQ(text.find("ca", 2), 2u);
  EXPECT_EQ(text.find("ab", 0), 1u);
  EXPECT_TRUE(text.includes("cab"));
  EXPECT_FALSE(text.includes("cb"));
}

// asUnsigned and asInt stop at the first character that is no digit, whereas d2x gives an empty
// result for "12x" and "0" for an empty text.
TEST(IString, Numbers) {
  EXPECT_EQ(s(IString(4096ul)), "4096");
  EXPECT_EQ(IString("12x").asUnsigned(), 12ul);
  EXPECT_EQ(IString("ff").asUnsigned(16), 255ul);
  EXPECT_EQ(IString("-42z").asInt(), -42);
  EXPECT_EQ(IString("x").asInt(), 0);
  struct Case {
    const char *decimal, *hex;
  } cases[] = {{"255", "ff"}, {"12x", ""}, {"", "0"}, {"4096", "1000"}};
  for (const Case &c : cases) {
    IString text(c.decimal);
    EXPECT_EQ(s(text.d2x()), c.hex) << c.decimal;
    EXPECT_EQ(s(IString::d2x(IString(c.decimal))), c.hex) << c.decimal;
  }
}

TEST(IString, Edits) {
  IString text("abc");
  EXPECT_EQ(s(text.remove(0, 2)), "abc");
  EXPECT_EQ(s(text.remove(1, 1)), "bc");
  // insert places the new text after the given position, so 0 puts it in front and 3 after the
  // third character.
  EXPECT_EQ(s(text.insert(0, "a")), "abc");
  EXPECT_EQ(s(text.insert(3, "!")), "abc!");
  EXPECT_EQ(s(text.change("!", "..")), "abc..");
  EXPECT_EQ(s(text.change(".", "")), "abc");
  EXPECT_EQ(s(text.upperCase()), "ABC");
  EXPECT_EQ(s(text.lowerCase()), "abc");
  EXPECT_EQ(s(text.rightJustify(5, '0')), "00abc");
  EXPECT_EQ(s(IString("  x  ").stripLeading()), "x  ");
  EXPECT_EQ(s(IString("  x  ").stripTrailing()), "  x");
  text = "x";
  text += 'y';
  text += "z";
  // Source and target are the same object, so the append must cope with its source changing as it
  // grows.
  text.append(text);
  EXPECT_EQ(s(text), "xyzxyz");
  const IString &same = text;
  text = same;
  EXPECT_EQ(s(text), "xyzxyz") << "assigning a string to itself keeps it";
  EXPECT_EQ(s(IString("a") + "b" + IString("c")), "abc");
  EXPECT_EQ(s("a" + IString("b")), "ab");
}

// The limit cuts the present text and outlasts erase, so "abcdef" is later cut to "abcd".
TEST(IString, LimitKeepsTheTextShort) {
  IString trace("0123456789");
  trace.limit(4);
  EXPECT_EQ(s(trace), "0123");
  trace.erase().append("abcdef");
  EXPECT_EQ(s(trace), "abcd");
}

TEST(IString, ErrorFlagThrowsUntilErased) {
  IString text("abc");
  EXPECT_THROW(text.insert(9, "x"), std::exception);
  EXPECT_EQ(s(text), "abc");
  // This append would be valid by itself; it throws because of the insert that failed earlier.
  EXPECT_THROW(text.append("d"), std::exception) << "the flag stays set";
  EXPECT_THROW(text.change("", "x"), std::exception);
  // erase clears the flag along with the text, so the next append works.
  text.erase();
  EXPECT_NO_THROW(text.append("ok"));
  EXPECT_EQ(s(text), "ok");
  EXPECT_THROW(text += '\0', std::exception);
  EXPECT_THROW(text.set(nullptr), std::exception);
}

TEST(IString, ComparisonsAgreeInBothOrders) {
  const IString a("abc");
  EXPECT_TRUE(a == "abc");
  EXPECT_TRUE("abc" == a);
  EXPECT_FALSE(a != "abc");
  EXPECT_TRUE("abd" != a);
  EXPECT_TRUE(a == IString("abc"));
  EXPECT_LT(a.compare(IString("abd")), 0);
  // A null pointer makes an empty string here.
  EXPECT_TRUE(IString(static_cast<const char *>(nullptr)) == "");
  std::ostringstream out;
  out << a;
  EXPECT_EQ(out.str(), "abc");
}

TEST(IString, Tokenize) {
  const IToken tokens = IString("a:b::c").tokenize(':');
  // An ASSERT, because a lower count would make the indexing below unsound. The empty field
  // between the two colons is dropped, leaving three tokens followed by a null pointer.
  ASSERT_EQ(tokens.count(), 3u);
  EXPECT_STREQ(tokens.tokens[0], "a");
  EXPECT_STREQ(tokens.tokens[2], "c");
  EXPECT_EQ(tokens.tokens[3], nullptr);
  EXPECT_EQ(IString("").tokenize(':').count(), 0u);
}

}  // namespace
