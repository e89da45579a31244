/*
 * Checks select strings from compilation to result against one fixed candidate, which serves both
 * as the catalogue that binds names and as the source of values. Most tests run a table of strings
 * through selects and compare either the result or the position and reason of the SelectError. The
 * remaining ones push the bounds on length, comparisons, patterns and nesting, or feed in strings
 * assembled at random. Expected positions are 1-based and counted by hand, so editing a string
 * usually means recounting its position.
 */
#include "platform/registry/select/SelectExpression.h"

#include "platform/registry/select/internal/SelectPattern.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace dorv_select {
namespace {

// A candidate with fixed attributes: each attribute path is one slot.
class Candidate : public AttributeCatalog, public AttributeValues {
 public:
  // The values are chosen to suit the tables below, so changing one can turn several expected
  // results.
  Candidate() {
    add("Name", {ValueKind::Text}, Value::of_text("web \"main\""));
    add("Lines", {ValueKind::Text}, Value::of_text("ab\ncd"));
    add("ResourceType", {ValueKind::Unsigned}, Value::of_unsigned(1));
    add("Count", {ValueKind::Signed}, Value::of_signed(-3));
    add("Ratio", {ValueKind::Real}, Value::of_real(0.5));
    // The largest 64-bit unsigned value: taken as signed it would be -1, and "Big > 0" would fail.
    add("Big", {ValueKind::Unsigned}, Value::of_unsigned(18446744073709551615ull));
    add("NodeNames", {ValueKind::Array, ValueKind::Text},
        Value::of_array({Value::of_text("n1"), Value::of_text("n2")}));
    // The first number is the header word. A case below writes 0x0001 in its place and still
    // expects equality, because only the class id and the identity words count.
    add("AggregateResource", {ValueKind::Handle},
        Value::of_handle({0x4001, 0x12, 0x1, 0xab, 0x0, 0xffffffff}));
    add("Members", {ValueKind::Array, ValueKind::Handle},
        Value::of_array({Value::of_handle({1, 2, 3, 4, 5, 6})}));
    add("Data", {ValueKind::Binary}, Value::of_binary("ab"));
    // Declared as a text but holding no value, so comparisons with it compile and then do not
    // hold, neither "==" nor "!=".
    add("Empty", {ValueKind::Text}, Value{});
    // Has a type only so that naming it without a field can be refused; its field is a separate
    // slot under its full path.
    add("Sub", {ValueKind::Structured}, Value{});
    add("Sub.Consumer", {ValueKind::Text}, Value::of_text("console"));
    add("Subscription.EventFamily", {ValueKind::Array, ValueKind::Unsigned},
        Value::of_array({Value::of_unsigned(2), Value::of_unsigned(7)}));
    add("OpState", {ValueKind::Unsigned}, Value::of_unsigned(1));
    // The previous value is a slot of its own and differs from the current one (2 against 1), so
    // "OpState!=OpState@P" holds.
    add("OpState@P", {ValueKind::Unsigned}, Value::of_unsigned(2));
  }

  // Rebuilds the key that add stored: the path Sub, Consumer becomes "Sub.Consumer", and a
  // previous value gets "@P" appended. A key not found gives nullopt, which the tests expect to
  // surface as an "unknown attribute" error.
  std::optional<AttributeBinding> bind(const AttributeRef &ref, std::string &) const override {
    std::string key;
    for (const auto &part : ref.path) key += (key.empty() ? "" : ".") + part;
    if (ref.previous) key += "@P";
    const auto it = slots_.find(key);
    if (it == slots_.end()) return std::nullopt;
    return AttributeBinding{it->second, types_[it->second]};
  }
  Value value(int slot) const override { return values_[slot]; }

 private:
  // The slot is the index the value is about to get, so it must be taken before the push. Types
  // and values grow together and share that index.
  void add(const std::string &key, ValueType type, Value v) {
    slots_[key] = static_cast<int>(values_.size());
    types_.push_back(type);
    values_.push_back(std::move(v));
  }
  std::map<std::string, int> slots_;
  std::vector<ValueType> types_;
  std::vector<Value> values_;
};

// Compiles and evaluates against the same fresh candidate, so slots and values agree. A
// SelectError is left to the caller.
bool selects(const std::string &text, SelectOptions options = {}) {
  Candidate c;
  return SelectExpression::compile(text, c, options).matches(c);
}

TEST(SelectExpression, EvaluatesValidStrings) {
  // The C++ escapes are resolved first: the row with main\\\"$ reaches the lexer as main\"$ in
  // single quotes, where the backslash stays because it does not precede that text's own quote
  // character, and the pattern then reads it as an escaped quote. "!ResourceType==1" is false
  // because "!" negates the whole comparison, which holds.
  const struct {
    const char *text;
    bool expected;
  } cases[] = {
      {"", true},
      {"   ", true},
      {"ResourceType=1", true},
      {"ResourceType == 1", true},
      {"ResourceType==2", false},
      {"ResourceType != 2", true},
      {"Count < 0 && Count >= -3 && Count <= -3 && Count > -4", true},
      {"Big > 0 && Big > Count && Big == 0xFFFFFFFFFFFFFFFF", true},
      {"Ratio < 1 && Ratio > 0.25 && Ratio == 5e-1", true},
      {"Name == 'web \"main\"'", true},
      {"Name == \"web \\\"main\\\"\"", true},
      {"Name < \"x\" && Name >= \"web\"", true},
      {"Name =~ \"^web\"", true},
      {"Name =~ 'main\\\"$'", true},
      {"Name =~ \"^main\"", false},
      {"NodeNames |< \"n2\"", true},
      {"NodeNames |< {\"n2\", \"n1\"}", true},
      {"NodeNames |< {\"n2\", \"n3\"}", false},
      {"NodeNames == {\"n1\",\"n2\"}", true},
      {"NodeNames != {\"n1\"}", true},
      {"AggregateResource==\"0x4001 0x0012 0x00000001 0x000000ab 0x00000000 0xffffffff\"", true},
      {"AggregateResource == \"0x4001 0x12 0x1 0xab 0x0 0xffffffff\"", true},
      {"AggregateResource == \" 4001  12 1 AB 0 FFFFFFFF \"", true},
      {"AggregateResource != \"0x4001 0x12 0x1 0xab 0x0 0x0\"", true},
      {"AggregateResource == \"0x0001 0x12 0x1 0xab 0x0 0xffffffff\"", true},
      {"Members |< \"0x1 0x2 0x3 0x4 0x5 0x6\"", true},
      {"Data == \"ab\"", true},
      {"Sub.Consumer == \"console\"", true},
      {"Subscription.EventFamily |< 7", true},
      {"Empty == \"\" || Empty != \"\"", false},
      {"!(Empty == \"x\")", true},
      {"!ResourceType==1", false},
      {"ResourceType==2 || ResourceType==1 && Count==-3", true},
      {"(ResourceType==2 || ResourceType==1) && Count==0", false},
      {"!(!(ResourceType = 1))", true},
      {"1 == ResourceType", true},
  };
  for (const auto &c : cases) EXPECT_EQ(selects(c.text), c.expected) << c.text;
}

TEST(SelectExpression, PreviousValuesOnlyWhereAllowed) {
  SelectOptions events;
  events.allow_previous = true;
  EXPECT_TRUE(selects("OpState!=OpState@P", events));
  try {
    selects("OpState!=OpState@P");
    // Without this line the test would pass if the string were accepted, since the checks sit in
    // the handler.
    FAIL() << "accepted @P";
  } catch (const SelectError &e) {
    // "OpState!=OpState" takes 16 characters, so the "@" is the 17th.
    EXPECT_EQ(e.position(), 17u);
  }
}

// What is missing at the end is reported one past the last character ("Name" gives 5), operands
// that do not fit together at the operator ("Name == 1" gives 6), and a bad literal at its own
// start, such as the handle text at 22.
TEST(SelectExpression, RefusesMalformedStringsNamingThePosition) {
  const struct {
    const char *text;
    size_t position;
    const char *reason;
  } cases[] = {
      {"Name", 5, "expected a comparison operator"},
      {"Name ==", 8, "expected an attribute name or a value"},
      {"Name == \"web", 9, "quoted text is not closed"},
      {"Name == 'web\\'", 9, "quoted text is not closed"},
      {"(ResourceType == 1", 19, "expected \")\" to close the \"(\" at position 1"},
      {"ResourceType == 1)", 18, "\")\" without a matching \"(\""},
      {"ResourceType == 1 Count == 2", 19, "expected \"&&\", \"||\" or the end"},
      {"ResourceType # 1", 14, "unexpected character '#'"},
      {"Unknown == 1", 1, "unknown attribute \"Unknown\""},
      {"Sub.Other == 1", 1, "unknown attribute \"Sub.Other\""},
      {"Sub == 1", 1, "structured data is compared only through its fields"},
      {"Name == 1", 6, "cannot compare a text with a number"},
      {"ResourceType < \"a\"", 14, "cannot order"},
      {"AggregateResource == \"0x1 0x2 0x3\"", 22, "is not a resource handle"},
      {"AggregateResource == \"0x10000 0 0 0 0 0\"", 22, "is not a resource handle"},
      {"Name =~ \"(\"", 9, "invalid pattern"},
      {"ResourceType =~ \"1\"", 14, "\"=~\" needs a text on its left"},
      {"Name |< \"a\"", 6, "\"|<\" needs an array on its left"},
      {"NodeNames |< 3", 11, "cannot look for a number in an array whose elements are each a text"},
      {"NodeNames == \"n1\"", 11, "an array compares only with an array"},
      {"NodeNames |< {\"a\", 1}", 20, "must all be numbers or all be texts"},
      {"NodeNames |< {\"a\" \"b\"}", 19, "expected \",\" or \"}\""},
      {"ResourceType == 99999999999999999999", 17, "out of range"},
      {"ResourceType == 12ab", 19, "unexpected character 'a' in a number"},
      {"ResourceType == 0x", 17, "out of range or malformed"},
      {"Sub. == 1", 6, "expected a field name"},
      {"&& Name == \"a\"", 1, "expected an attribute name or a value but found \"&&\""},
  };
  for (const auto &c : cases) {
    try {
      selects(c.text);
      // Unlike FAIL, this does not leave the function, so the remaining rows still run.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const SelectError &e) {
      EXPECT_EQ(e.position(), c.position) << c.text << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.text << ": " << e.what();
      // The position must also be readable in the message, not only through position().
      EXPECT_NE(std::string(e.what()).find("position " + std::to_string(c.position)), std::string::npos);
    }
  }
}

// "=~" takes extended regular expressions (RE2): anchors at the ends of the text, "."
// over a newline, bracket classes and bounded repetition as in ERE; back references,
// letter escapes, patterns beyond MAX_LENGTH and programs beyond MAX_MEMORY are refused
// with the position of the pattern; patterns that make backtracking matchers explode
// match in linear time.
TEST(SelectExpression, PatternsMatchAsExtendedExpressionsWithinTheirBounds) {
  // 200 copies of five characters make 1000, just inside MAX_LENGTH. Each group can match nothing,
  // so the pattern matches at once by meaning, yet nested stars like these are what a backtracking
  // matcher chokes on.
  std::string nested;
  for (int i = 0; i < 200; ++i) nested += "(a*)*";
  std::string alternatives;
  // Joins 40 pairs of letters with "|" ("aa|bh|co|..."). Repeated 1000 times, which is still an
  // allowed count, the program outgrows MAX_MEMORY; "(a{10}){200}" in contrast fails on the count,
  // as 10 times 200 is 2000.
  for (int i = 0; i < 40; ++i) alternatives += std::string(i ? "|" : "") + char('a' + i % 26) + char('a' + i * 7 % 26);
  const struct {
    std::string select;
    int outcome;  // 1 matches, 0 does not, -1 refused
    const char *reason;
  } cases[] = {
      {"Name =~ \"^web\"", 1, ""},
      {"Name =~ \"^main\"", 0, ""},
      {"Lines =~ \"^cd\"", 0, ""},                     // "^" is the text's start, not a line's
      {"Lines =~ \"b.c\"", 1, ""},                     // "." takes the newline
      {"Name =~ \"[[:alpha:]]{3} \"", 1, ""},
      {"Name =~ \"w(e|x)b\\.?\"", 1, ""},
      {"Name =~ \"^(web|app)+ \"", 1, ""},
      {"Name =~ \"" + nested + "\"", 1, ""},
      {"Name =~ \"(w)\\1\"", -1, "invalid escape sequence"},
      {"Name =~ \"\\d\"", -1, "invalid escape sequence"},
      {"Name =~ \"(a{10}){200}\"", -1, "invalid repetition size"},
      {"Name =~ \"(" + alternatives + "){1000}\"", -1, "pattern too large"},
      {"Name =~ \"" + std::string(SelectPattern::MAX_LENGTH + 1, 'a') + "\"", -1, "longer than 1024 bytes"},
  };
  for (const auto &c : cases) {
    // Shortened because some of these strings run to more than a thousand characters.
    SCOPED_TRACE(c.select.substr(0, 60));
    try {
      // Also catches a pattern that should have been refused: the left side is 1 or 0 and so
      // cannot equal -1.
      EXPECT_EQ(selects(c.select) ? 1 : 0, c.outcome);
    } catch (const SelectError &e) {
      EXPECT_EQ(c.outcome, -1) << e.what();
      // "Name =~ " is 8 characters long in each row, so the pattern's opening quote is the 9th.
      EXPECT_EQ(e.position(), 9u);
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

// Bounds of a select string: its length, its comparisons and its patterns.
TEST(SelectExpression, RefusesStringsBeyondTheirBounds) {
  // The separator goes before each piece but the first, so piece n, counted from 0, starts at n
  // times (length of piece + 4) + 1. The positions in the table rest on this.
  auto repeated = [](const std::string &piece, unsigned times) {
    std::string text;
    for (unsigned i = 0; i < times; ++i) text += (i ? " || " : "") + piece;
    return text;
  };
  // The 10 covers the 9 characters up to and including the opening quote and the closing quote, so
  // the string is exactly 4096 long and one blank more is too much.
  const std::string longest = "Name == \"" + std::string(SelectExpression::MAX_LENGTH - 10, 'x') + "\"";
  const struct {
    std::string select;
    // "Count == 1" and its separator take 14 characters, so the 65th comparison starts at 64 * 14
    // + 1 = 897. For patterns the step is 15 and the fault is the fifth pattern's quote, the 9th
    // character of its piece: 4 * 15 + 9 = 69.
    size_t position;  // 0: accepted
    const char *reason;
  } cases[] = {
      {longest, 0, ""},
      {longest + " ", SelectExpression::MAX_LENGTH + 1, "longer than 4096 characters"},
      {repeated("Count == 1", SelectExpression::MAX_COMPARISONS), 0, ""},
      {repeated("Count == 1", SelectExpression::MAX_COMPARISONS + 1), 64 * 14 + 1, "more than 64 comparisons"},
      {repeated("Name =~ \"w\"", SelectExpression::MAX_PATTERNS), 0, ""},
      {repeated("Name =~ \"w\"", SelectExpression::MAX_PATTERNS + 1), 4 * 15 + 9, "more than 4 patterns"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.select.substr(0, 40));
    try {
      selects(c.select);
      // Reached only when the string was accepted, so it fails for rows that name a position.
      EXPECT_EQ(c.position, 0u);
    } catch (const SelectError &e) {
      EXPECT_EQ(e.position(), c.position) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

// Strings made of the language's own pieces either compile or are refused with a position
// inside the string; none crashes the compiler or the evaluator.
TEST(SelectExpression, ArbitraryStringsCompileOrFailCleanly) {
  // Holds whole tokens as well as broken ones, such as a lone quote, "#" and a number too large
  // for 64 bits, so that faults turn up in the lexer and in later steps alike.
  const std::vector<std::string> pieces = {
      "Name", "Count", "NodeNames", "Sub.Consumer", "Sub", ".", "@P", "==", "=", "!=", "<", ">=", "=~", "|<", "&&",
      "||",   "!",     "(",         ")",            "{",   "}", ",",  "1",  "-2", "0x1f", "2.5e1", "\"web\"",
      "'a\\'b'", "\"^w\"", "\"", " ", "#", "99999999999999999999"};
  // The fixed seed gives the same strings on every run, so a failure can be repeated.
  std::mt19937 random(42);
  Candidate c;
  size_t compiled = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    // From 0 to 8 pieces, so the empty string occurs too.
    const size_t length = random() % 9;
    for (size_t j = 0; j < length; ++j) text += pieces[random() % pieces.size()];
    try {
      // The result does not matter here; the call is made so that the evaluator runs on whatever
      // compiles. Exceptions other than SelectError are not caught and fail the test.
      SelectExpression::compile(text, c).matches(c);
      ++compiled;
    } catch (const SelectError &e) {
      EXPECT_GE(e.position(), 1u) << text;
      // One past the end is allowed because that is where the End token stands.
      EXPECT_LE(e.position(), text.size() + 1) << text;
    }
  }
  // Guards against a compiler that passes by refusing everything.
  EXPECT_GT(compiled, 100u);
}

TEST(SelectExpression, RefusesNestingBeyondTheLimitWithoutCrashing) {
  std::string deep(100000, '(');
  EXPECT_THROW(selects(deep + "ResourceType==1"), SelectError);
  std::string nots(100000, '!');
  EXPECT_THROW(selects(nots + "ResourceType==1"), SelectError);
  // The counterpart to the refusals above: 50 balanced levels must still compile and leave the
  // result unchanged.
  EXPECT_TRUE(selects(std::string(50, '(') + "ResourceType==1" + std::string(50, ')')));
}

}  // namespace
}  // namespace dorv_select
