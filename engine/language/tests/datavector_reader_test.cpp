/*
 * Builds vectors, runs them through the fixture's reader and compares the outcome. One group reads
 * a mixed vector in four combinations of byte order and character set and inspects the converted
 * bytes, the patched branch and the listing. Two single tests pin down how a fault is reported
 * with and without a work item id. The largest group breaks one thing per row, through the builder
 * or by overwriting bytes, and compares the exact refusal text. The offsets for overwriting depend
 * on which strings a shape puts into the dictionary, and in what order.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include "engine/language/TableLayout.h"
#include "engine/language/VectorFrame.h"
#include "engine/language/tests/ReaderFixture.h"

namespace ZelDataVector::testing {
namespace {

// How the sender wrote the vector: with words in the opposite byte order, with text in EBCDIC, or
// both.
struct Encoding {
  bool swapped;
  bool ebcdic;
};

// Joins the shared fixture with a parameter, so GetParam can be used next to read and faultText.
class ReaderEncodingTest : public ReaderTest, public ::testing::WithParamInterface<Encoding> {};

// A procedure with a string, a footprint, a branch to a later label and a table.
VectorBuilder mixedVector() {
  VectorBuilder b;
  // Indexes count from 1 because entry 0 is the null string. The Ä lies outside ASCII, so its
  // bytes show that converting from EBCDIC also restores values above 0x7F.
  Word name = b.string("resource/Ä"), label = b.string("L1"), cluster = b.string("cluster");
  VectorBuilder::Table table;
  table.uTableId = table.uScopeId = 7;
  table.fixedColumns = {{0x1011, 0}, {0x8010, 0}};
  table.blockColumns = {0x2011};
  // One row: the fixed cells are a string and the number 42, followed by two blocks of one cell
  // each. The 0 in the second block is the null string, which the listing prints as such.
  table.rows.push_back({{name, 42}, {{cluster}, {0}}});
  b.addDictionary().addTable(table);
  // The lengths are 12, 20, 24, 8 and 12. The footprint needs 8 + 4 + 5 = 17 bytes and is padded
  // to 20, which the offsets in the test below rely on.
  b.addProcedure("MAIN", {{opString, Content().word(name)},
                          {opFootprint, Content().word(5).text("hello")},
                          {opBranch, Content().words({0, label, 0, 0})},
                          {opNoop, {}},
                          {opLabel, Content().word(label)}});
  return b;
}

TEST_P(ReaderEncodingTest, ReadsAndConvertsAVectorInPlace) {
  std::vector<unsigned char> vector = mixedVector().build(GetParam().swapped, GetParam().ebcdic);
  ASSERT_TRUE(read(vector, "WI1")) << faultText();
  EXPECT_EQ(reader.shouldTranslateWords(), GetParam().swapped);
  EXPECT_EQ(reader.shouldTranslateChars(), GetParam().ebcdic);
  ASSERT_EQ(reader.getNumberOfProcedures(), 1u);
  auto *procedure = static_cast<TestProcedure *>(reader.locateProcedure("MAIN"));
  ASSERT_NE(procedure, nullptr);
  EXPECT_FALSE(procedure->image.fGlobal);
  EXPECT_STREQ(procedure->image.dictionary->getText(1), "resource/Ä");
  // The branch (instruction 3) points at the label (instruction 5 at offset 12+12+20+24+8).
  const unsigned char *branch = procedure->image.pCode + 12 + 12 + 20;
  EXPECT_EQ(loadWord(branch + 16), 76u);
  EXPECT_EQ(loadWord(branch + 20), 5u);
  // The footprint starts at 24 and its text 12 bytes later. No length is passed, so the padding
  // after "hello" has to be zero to end the string. Its instruction is one that converts its own
  // words and text.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(procedure->image.pCode) + 12 + 12 + 12), "hello");
  // The eye catcher is compared with a length of 8, as no closing NUL is assumed.
  EXPECT_EQ(std::string(reader.getHeader()->chEyeCatcher, 8), "ZELDVECT");
  // Read from the caller's buffer, not from the reader: the conversion happened in place, so the
  // length is now readable directly even if it arrived swapped.
  EXPECT_EQ(loadWord(vector.data() + 8), vector.size());
  // The listing has to be the same for the four encodings, which shows that cells are printed
  // after conversion. The number appears in both forms, 0000002A and 42.
  EXPECT_EQ(listing.str(),
            "\nTABLE ID: 7\nSCOPE ID: 7\nNUM ROWS: 1\nNUM FX-C: 2\nNUM BL-C: 1\n"
            " DATA[ 0:0 ] = resource/Ä\n DATA[ 0:1 ] = 0000002A 42\n BLOCKS[ 0 ] = 2\n"
            "   BLOCK DATA[ 0:0:0 ] = cluster\n   BLOCK DATA[ 0:1:0 ] = < NULL STRING >\n");
  // Stays 0 only if neither a warning nor a fault was recorded on the way.
  EXPECT_EQ(context.retCode, 0u);
}

INSTANTIATE_TEST_SUITE_P(AllOrders, ReaderEncodingTest,
                         ::testing::Values(Encoding{false, false}, Encoding{true, false}, Encoding{false, true},
                                           Encoding{true, true}));

TEST_F(ReaderTest, AFaultIsReportedWithTheWorkItemIdAndLeavesNothingLoaded) {
  VectorBuilder b;
  Word name = b.string("x");
  // The bad opcode comes third, after two good instructions, so the fault strikes when the
  // procedure is already partly read.
  b.addDictionary().addProcedure("MAIN", {{opString, Content().word(name)}, {opNoop, {}}, {0x999, {}}});
  std::vector<unsigned char> vector = b.build();
  EXPECT_FALSE(read(vector, "WI7"));
  // The procedure factory must not have been asked for a half-read procedure, or its result must
  // be gone again.
  EXPECT_EQ(reader.getNumberOfProcedures(), 0u);
  EXPECT_EQ(context.retCode, 12u);
  EXPECT_EQ(context.reason, 0x8000u);
  // The trace gives the reason in decimal: 32768 is the 0x8000 checked above.
  EXPECT_EQ(context.traces.back(), "KARVE-DVECT-SETRETCODE: 12:32768 -- WI7: INVALID INSTRUCTION CODE");
  EXPECT_EQ(reader.getWorkItemId(), "WI7");
  // The fault also has to reach the sender, as a single row in the return code table of the reply.
  OutMsg::Table *rows = reader.getOutMsg(true)->locateTable(cv_uRetCodeTableId);
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows->getNumberOfRows(), 1u);
}

TEST_F(ReaderTest, WithoutWorkItemIdTheDetailIsTheTextAlone) {
  // Twenty bytes are enough to get past the length check, so the zero in the first word is the
  // first thing refused. Twelve bytes would fail earlier, as the "short buffer" row below shows.
  std::vector<unsigned char> vector(20, 0);
  EXPECT_FALSE(read(vector));
  EXPECT_EQ(faultText(), "INVALID ENCODING SCHEME ID");
}

// One malformed vector per reader fault, each made from a well-formed one.
struct Malformed {
  // Turned into the test's name, so it must stay distinct after punctuation and blanks are
  // replaced.
  const char *name;
  // Empty for rows that only damage bytes; those start from a vector with one empty procedure
  // "MAIN".
  std::function<void(VectorBuilder &)> shape;                 // changes the content
  // Empty for rows whose fault is already in the content the builder wrote.
  std::function<void(std::vector<unsigned char> &)> damage;   // changes the bytes, then resealed
  // The whole detail, compared exactly; no work item id precedes it because these vectors are read
  // without one.
  const char *text;
};

void put(std::vector<unsigned char> &v, std::size_t at, Word value) { storeWord(v.data() + at, value); }

const std::size_t cv_firstSub = 16 + 72;  // first sub-vector of a vector with a plain header

// A vector whose table has one row of one string cell and the given block columns; its
// table sub-vector starts at cv_tableSub.
std::function<void(VectorBuilder &)> table(std::vector<Word> blockColumns) {
  // Captures by value: the returned function runs long after the parameter is gone.
  return [=](VectorBuilder &b) {
    // Added first, so "MAIN" is string 1, which the row's only cell refers to, and the dictionary
    // has the size that cv_tableSub assumes.
    b.string("MAIN");
    VectorBuilder::Table t;
    t.uTableId = t.uScopeId = 1;
    t.fixedColumns = {{0x1011, 0}};
    t.blockColumns = blockColumns;
    t.rows.push_back({{1}, {}});
    b.addDictionary().addTable(t).addProcedure("MAIN", {});
  };
}

// The dictionary takes 8 bytes of header, 4 of count, 16 for two entries and 8 for the padded
// pool, 36 in total. In the table that follows, the row count is at +20, the fixed column count at
// +24 and the first column's qualifier at +32. Block columns, one word each, start at +40 and the
// rows come after them. Without block columns the first cell is therefore at +40; with one it is
// at +44 and its block count at +48.
const std::size_t cv_tableSub = cv_firstSub + 36;  // after a dictionary holding "MAIN"
// One more entry than above: 8 + 4 + 24 + 8 = 44, the pool with both texts and their NULs filling
// exactly 8 bytes. The procedure id is at +8 from here and the first instruction's length at +12.
const std::size_t cv_code = cv_firstSub + 44;      // after a dictionary holding "L" and "MAIN"

// Several numbers are chosen to wrap in 32 bits. A header length of 0xFFFFFFF0 added to the 16
// bytes before it gives 2^32, and so do 0x20000000 dictionary entries of 8 bytes or 0x40000000
// array elements of 4; a check done on the wrapped result would see 0 and let them pass. Other
// rows lie just past a limit, such as weekday 8 or 31 April. Where a text carries an index, it is
// that of the bad element: the string array {2, 1, 7} has two elements and fails at index 1.
std::vector<Malformed> malformedVectors() {
  // Makes the content for rows about a single procedure. Operand words in those rows rely on its
  // two strings: 1 is "L", 2 is "MAIN", and anything higher is outside the dictionary.
  auto procedure = [](std::vector<Instruction> code) {
    // The code is copied into the function, which is stored in the row and called only when its
    // test runs.
    return [code](VectorBuilder &b) {
      b.string("L");
      b.string("MAIN");
      // The dictionary goes in ahead of the procedure, which is what places the instructions at
      // cv_code.
      b.addDictionary().addProcedure("MAIN", code);
    };
  };
  return {
      {"short buffer", nullptr, [](auto &v) { v.resize(12); }, "INVALID WORKITEM DATA LENGTH"},
      {"encoding", nullptr, [](auto &v) { put(v, 0, 0x11111111); }, "INVALID ENCODING SCHEME ID"},
      {"char encoding", nullptr, [](auto &v) { put(v, 4, 0x3300); }, "INVALID CHAR ENCODING ID"},
      {"total beyond buffer", nullptr, [](auto &v) { put(v, 8, static_cast<Word>(v.size() + 4)); },
       "INVALID DATA VECTOR LENGTH"},
      {"check word", nullptr, [](auto &v) { v[cv_firstSub + 12] ^= 1; }, "CRC MISMATCH"},
      {"header length", nullptr, [](auto &v) { put(v, 16, 0xFFFFFFF0); }, "INVALID HEADER LENGTH"},
      {"signature wraps", nullptr, [](auto &v) { put(v, 16 + 40, 0xFFFFFFF0); }, "INVALID HEADER LENGTH"},
      {"short header", nullptr, [](auto &v) { put(v, 16, 60); }, "INVALID DATA VECTOR HEADER"},
      {"eyecatcher", nullptr, [](auto &v) { v[20] = 'X'; }, "INVALID EYECATCHER"},
      {"language", nullptr, [](auto &v) { v[16 + 24] = 'D'; }, "UNKNOWN LANGUAGE"},
      {"no dictionary", [](VectorBuilder &b) { b.string("MAIN"); b.addProcedure("MAIN", {}); }, nullptr,
       "DICTIONARY IS MISSING"},
      {"no instructions", [](VectorBuilder &b) { b.addDictionary(); }, nullptr, "INSTRUCTIONS ARE MISSING"},
      {"sub-vector length below 8", procedure({}), [](auto &v) { put(v, cv_firstSub, 4); },
       "INVALID SUB-VECTOR LENGTH"},
      {"sub-vector length not a multiple of 4", procedure({}), [](auto &v) { put(v, cv_firstSub, 30); },
       "INVALID SUB-VECTOR LENGTH"},
      {"sub-vector beyond the vector", procedure({}), [](auto &v) { put(v, cv_firstSub, 0x1000); },
       "INVALID SUB-VECTOR LENGTH"},
      {"dictionary count", procedure({}), [](auto &v) { put(v, cv_firstSub + 8, 0x20000000); },
       "INVALID DICTIONARY COUNT"},
      {"dictionary entry outside the pool", procedure({}), [](auto &v) { put(v, cv_firstSub + 20, 200); },
       "DICTIONARY ENTRY 1 LEAVES THE STRING POOL"},
      {"dictionary text without its NUL", procedure({}), [](auto &v) { put(v, cv_firstSub + 24, 2); },
       "DICTIONARY ENTRY 1 LEAVES THE STRING POOL"},
      {"null procedure id", procedure({}), [](auto &v) { put(v, cv_code + 8, 0); },
       "INVALID PARAMETER 'PROCEDURE ID', REASON: NULL STRING IS NOT EXPECTED"},
      {"unknown opcode", procedure({{0x55, {}}}), nullptr, "INVALID INSTRUCTION CODE"},
      {"instruction length below 8", procedure({{opNoop, {}}}), [](auto &v) { put(v, cv_code + 12, 4); },
       "INVALID INSTRUCTION LENGTH"},
      {"instruction beyond its sub-vector", procedure({{opNoop, {}}}),
       [](auto &v) { put(v, cv_code + 12, 16); }, "INVALID INSTRUCTION LENGTH"},
      {"string beyond the dictionary", procedure({{opString, Content().word(9)}}), nullptr,
       "INVALID PARAMETER 'NAME', REASON: INVALID DICTIONARY ENTRY"},
      {"null string", procedure({{opString, Content().word(0)}}), nullptr,
       "INVALID PARAMETER 'NAME', REASON: NULL STRING IS NOT EXPECTED"},
      {"string operand outside the instruction", procedure({{opString, {}}}), nullptr,
       "INVALID PARAMETER 'NAME', REASON: OPERAND EXCEEDS THE INSTRUCTION"},
      {"array count beyond the instruction", procedure({{opArray, Content().words({akNumVars, 0x40000000, 1, 0})}}),
       nullptr, "INVALID PARAMETER 'NUMVAR-ARRAY', REASON: ARRAY EXCEEDS THE INSTRUCTION"},
      {"second array beyond the instruction", procedure({{opAgentOrder, Content().words({1, 1, 5, 1})}}), nullptr,
       "INVALID PARAMETER 'RESET VARIABLE ID', REASON: ARRAY EXCEEDS THE INSTRUCTION"},
      {"string array element", procedure({{opStrings, Content().words({2, 1, 7})}}), nullptr,
       "INVALID PARAMETER 'NAMES'[ 1 ], REASON: INVALID DICTIONARY ENTRY"},
      {"duplicate label", procedure({{opLabel, Content().word(1)}, {opLabel, Content().word(1)}}), nullptr,
       "DUPLICATE BRANCH LABEL: L"},
      {"unresolved branch", procedure({{opBranch, Content().words({0, 1, 0, 0})}}), nullptr,
       "FAILURE DUE TO UNRESOLVED BRANCH TARGET(S)"},
      {"branch too short", procedure({{opBranch, Content().words({0, 1})}}), nullptr,
       "INVALID PARAMETER 'LABEL ID', REASON: BRANCH IS TOO SHORT"},
      {"operators close too many", procedure({{opArray, Content().words({akOperators, 1, 0xFFFFFFFF, 0, 0, 0})}}),
       nullptr, "INVALID OPERATORS STRUCTURE"},
      {"operators left open", procedure({{opArray, Content().words({akOperators, 1, 0, 0, 0, 0})}}), nullptr,
       "INVALID OPERATORS STRUCTURE"},
      {"operator attribute", procedure({{opArray, Content().words({akOperators, 1, 0x104, 1, 1, 0})}}), nullptr,
       "OPERATOR[ 0 ] IS NOT VALID"},
      {"event type", procedure({{opArray, Content().words({akEventDataDescrs, 1, 5, 1})}}), nullptr,
       "INVALID PARAMETER 'EVENT PARAM TYPE ID'[ 0 ], REASON: 5 IS NOT VALID"},
      {"event qualifier null", procedure({{opArray, Content().words({akEventDataDescrs, 1, 2, 0})}}), nullptr,
       "INVALID PARAMETER 'EVENT DATA QUALIFIER'[ 0 ], REASON: NULL STRING IS NOT EXPECTED"},
      {"direction", procedure({{opArray, Content().words({akRelSpecs, 1, 1, 2})}}), nullptr,
       "INVALID PARAMETER 'DIRECTION'[ 0 ]"},
      {"weekday", procedure({{opDates, Content().words({dtWeekDay, 1, 8})}}), nullptr,
       "INVALID PARAMETER 'WEEKDAY (AS DATE)'[ 0 ], REASON: 8 IS NOT VALID"},
      {"weekday 0", procedure({{opDates, Content().words({dtWeekDay, 1, 0})}}), nullptr,
       "INVALID PARAMETER 'WEEKDAY (AS DATE)'[ 0 ], REASON: 0 IS NOT VALID"},
      {"month 13", procedure({{opDates, Content().words({dtCalendar, 1, 0x20241301})}}), nullptr,
       "INVALID PARAMETER 'DATE'[ 0 ], REASON: 20241301 IS NOT VALID"},
      {"31 April", procedure({{opDates, Content().words({dtCalendar, 1, 0x20240431})}}), nullptr,
       "INVALID PARAMETER 'DATE'[ 0 ], REASON: 20240431 IS NOT VALID"},
      {"29 February 2023", procedure({{opDates, Content().words({dtCalendar, 1, 0x20230229})}}), nullptr,
       "INVALID PARAMETER 'DATE'[ 0 ], REASON: 20230229 IS NOT VALID"},
      {"hexadecimal digit in a date", procedure({{opDates, Content().words({dtCalendar, 1, 0x2024011A})}}), nullptr,
       "INVALID PARAMETER 'DATE'[ 0 ], REASON: 2024011A IS NOT VALID"},
      {"slot ends before it begins",
       procedure({{opIntervals, Content().words({dtWeekDay, 1, 1, 0, 0x17000800, ~0u, ~0u, ~0u, ~0u, 0, ~0u, ~0u,
                                                 ~0u, ~0u, ~0u})}}),
       nullptr, "INVALID PARAMETER ' INTERVAL:0 AVAIL SLOT'[ 0 ], REASON: 17000800 IS NOT VALID"},
      {"slot beyond 24:00",
       procedure({{opIntervals, Content().words({dtWeekDay, 1, 1, 0, ~0u, ~0u, ~0u, ~0u, ~0u, 0, ~0u, 0x23302430,
                                                 ~0u, ~0u, ~0u})}}),
       nullptr, "INVALID PARAMETER ' INTERVAL:0 UNAVAIL SLOT'[ 1 ], REASON: 23302430 IS NOT VALID"},
      {"hexadecimal digit in a slot",
       procedure({{opIntervals, Content().words({dtWeekDay, 1, 1, 0, 0x0800170A, ~0u, ~0u, ~0u, ~0u, 0, ~0u, ~0u,
                                                 ~0u, ~0u, ~0u})}}),
       nullptr, "INVALID PARAMETER ' INTERVAL:0 AVAIL SLOT'[ 0 ], REASON: 0800170A IS NOT VALID"},
      {"time-out date", procedure({{opTimeout, Content().words({(2024u << 16) | (2 << 8) | 30, 0})}}), nullptr,
       "INVALID PARAMETER 'TIMEOUT DATE', REASON: DATE IS NOT VALID"},
      {"time-out time", procedure({{opTimeout, Content().words({(2024u << 16) | (2 << 8) | 1, 24u << 24})}}), nullptr,
       "INVALID PARAMETER 'TIMEOUT TIME', REASON: TIME IS NOT VALID"},
      {"time-out null date", procedure({{opTimeout, Content().words({0, 1})}}), nullptr,
       "INVALID PARAMETER 'TIMEOUT DATE/TIME (NULL DATE, NON-NULL TIME)', REASON: TIME OR DATE IS NOT VALID"},
      {"descriptor columns beyond the instruction",
       procedure({{opDescriptor, Content().words({24, 1, 1, 0, 0x10000000, 0})}}), nullptr, "INVALID TABLE DESCRIPTOR"},
      {"descriptor length", procedure({{opDescriptor, Content().words({28, 1, 1, 0, 0, 0})}}), nullptr,
       "INVALID TABLE DESCRIPTOR"},
      {"bad filter",
       [](VectorBuilder &b) {
         // An opening parenthesis without its partner is no regular expression, and it is string
         // 1, which the filter below names.
         b.string("(");
         // The descriptor's own length, 24, covers the first six words. Behind it come the filter
         // count 1 and the filter, string 1. The fourth word is 0x80000000 here, while the
         // descriptors without filters hold 0.
         b.addDictionary().addProcedure("MAIN", {{opDescriptor, Content().words({24, 1, 1, 0x80000000, 0, 0, 1, 1})}});
       },
       nullptr, "INVALID PARAMETER 'REGX FILTER'[ 0 ], REASON: INVALID REGULAR EXPRESSION"},
      {"table rows beyond the sub-vector", table({}), [](auto &v) { put(v, cv_tableSub + 20, 5); },
       "INVALID TABLE ROWS"},
      {"table block count beyond the sub-vector", table({0x1011}),
       [](auto &v) { put(v, cv_tableSub + 48, 0x40000000); }, "INVALID TABLE ROWS"},
      {"table fixed count beyond the sub-vector", table({}), [](auto &v) { put(v, cv_tableSub + 24, 0x20000000); },
       "INVALID TABLE DESCRIPTOR"},
      {"table string cell", table({}), [](auto &v) { put(v, cv_tableSub + 40, 50); },
       "INVALID PARAMETER 'FIXED[ 0 ]'[ 0 ], REASON: INVALID DICTIONARY ENTRY"},
      {"table qualifier", table({}), [](auto &v) { put(v, cv_tableSub + 32, 50); },
       "INVALID PARAMETER 'FIXED COLUMN QUALIFIER'[ 0 ], REASON: INVALID DICTIONARY ENTRY"},
      {"event table without cluster",
       [](VectorBuilder &b) {
         VectorBuilder::Table t;
         // Marked as an event table with no cluster given, so the null string stands where an id
         // is required.
         t.fEvent = true;
         b.string("MAIN");
         b.addDictionary().addTable(t).addProcedure("MAIN", {});
       },
       nullptr, "INVALID PARAMETER 'CLUSTER-ID', REASON: NULL STRING IS NOT EXPECTED"},
      {"footprint text beyond the instruction", procedure({{opFootprint, Content().word(100).text("abc")}}), nullptr,
       "INVALID PARAMETER 'FOOTPRINT', REASON: TEXT EXCEEDS THE INSTRUCTION"},
      {"global procedure block beyond the instruction",
       procedure({{opGlobal, Content().words({2, 0, 0x1000, 0})}}), nullptr, "INVALID GLOBAL PROCEDURE LENGTH"},
  };
}

class MalformedVectorTest : public ReaderTest, public ::testing::WithParamInterface<Malformed> {};

// Shapes the content, builds it, damages the bytes and then expects the refusal with its exact
// text, the same return code for each row, and no procedure left behind.
TEST_P(MalformedVectorTest, IsRefusedWithItsText) {
  VectorBuilder b;
  // Rows without a shape get the smallest complete vector: a dictionary and one procedure without
  // instructions.
  if (GetParam().shape)
    GetParam().shape(b);
  else
    b.string("MAIN"), b.addDictionary().addProcedure("MAIN", {});
  std::vector<unsigned char> vector = b.build();
  if (GetParam().damage) {
    GetParam().damage(vector);
    // Damage changes the XOR of the words, so without a new seal the reader could stop at the
    // check word before it met the intended fault. The row that tests the check word itself has to
    // stay unsealed.
    if (std::string(GetParam().text) != "CRC MISMATCH") VectorBuilder::seal(vector);
  }
  EXPECT_FALSE(read(vector));
  EXPECT_EQ(faultText(), GetParam().text);
  EXPECT_EQ(context.retCode, 12u);
  EXPECT_EQ(context.reason, 0x8000u);
  // Counts procedures even for faults found late, such as an unresolved branch, which shows only
  // after the last instruction.
  EXPECT_EQ(reader.getNumberOfProcedures(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Faults, MalformedVectorTest, ::testing::ValuesIn(malformedVectors()),
                         [](const auto &info) {
                           // Test names may hold only letters, digits and underscores, so "month
                           // 13" becomes "month_13".
                           std::string name = info.param.name;
                           for (char &c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
}  // namespace ZelDataVector::testing
