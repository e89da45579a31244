/*
 * Tests the reading of data vectors that are built in memory, so no engine has to run. eventVector
 * and readRow work as a pair: the first writes two event rows and a second table without rows, the
 * second flattens one row into a map keyed by column name. The parameterised test compares the two
 * in each combination of byte order and character set. The remaining tests cover header words,
 * stream ownership, procedures, refused input and column names.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/language/OutMsg.h"
#include "engine/language/Translate.h"
#include "engine/language/VectorBuilder.h"
#include "grindle/stream/ZelStream.h"

namespace {

using ZelDataVector::OutMsg;
using ZelDataVector::TableDefinition;
using ZelDataVector::storeWord;
using ZelDataVector::Word;

// An event vector as the engine writes it: one row per event with its parameters as
// repeated groups, and the subscriptions table.
std::vector<unsigned char> eventVector(bool swapped, bool ebcdic) {
  OutMsg out(nullptr, nullptr, swapped, ebcdic);
  TableDefinition events;
  events.uTableId = events.uScopeId = 0x80000105;
  events.fixedColumns = {{0x16010, false, {}}, {0x16020, false, {}}};
  events.blockColumns = {0x16040, 0x16051, 0x16060, 0x16071};
  TableDefinition subscriptions;
  subscriptions.uTableId = subscriptions.uScopeId = 0x80000106;
  subscriptions.blockColumns = {0x16081};
  OutMsg::Table *table = out.addTable(events);
  out.addTable(subscriptions);
  // The cluster name is stored as a dictionary entry, and its index is handed to externalizeVector
  // below. The test finds it again through uEventDataOffset.
  const Word cluster = out.getDictionaryEntryIndex("Domäne");
  table->addRow();
  table->setData(0x16010, 2);
  table->setData(0x16020, 5);
  table->addBlock();
  table->setData(0x16040, 4);
  table->setData(0x16051, "status/observed");
  table->setData(0x16060, 2);
  // This group sets two of the four block columns, yet reading it back yields all four, which the
  // cell count in the test relies on.
  table->addBlock();
  table->setData(0x16040, 0x10011);
  table->setData(0x16071, "rel1");
  // The second row leaves 0x16020 unset and has no groups, so the rows differ in their number of
  // repeats.
  table->addRow();
  table->setData(0x16010, 1);
  return out.externalizeVector(0, 0, cluster);
}

// For a string cell, number holds the dictionary index and text the entry; for a number cell, text
// is empty.
struct Cell {
  std::string text;
  std::uint32_t number;
};

// Reads row r of table t the way the publisher does.
std::map<std::string, Cell> readRow(zel_cstream *cs, std::uint32_t t, std::uint32_t r) {
  std::map<std::string, Cell> cells;
  zel_cursor *cursor = zel_createCursor(cs);
  cursor->pTableDesc = zel_getTableDesc(cs, t);
  // A new cursor stands on row 0, so r steps lead to row r. Beyond the last row the validity check
  // fails and the map stays empty.
  for (std::uint32_t i = 0; i < r; ++i) zel_cursorNextRow(cursor);
  if (zel_cursorValidRow(cursor)) {
    for (; zel_cursorValidFixCol(cursor); zel_cursorNextFixCol(cursor)) {
      std::uint32_t id, value;
      int isString;
      EXPECT_TRUE(zel_accessEntryByCursor(cursor, &id, &isString, &value));
      const char *text = isString ? zel_get_entry(cs, value) : nullptr;
      // The column must be listed in the variable table, because a null name cannot become a
      // string key.
      cells[zel_getTableVar(var_htab_l, id, 17)] = {text ? text : "", value};
    }
    int group = 0;
    for (zel_cursorFirstVarRpt(cursor); zel_cursorValidVarRpt(cursor); zel_cursorNextVarRpt(cursor), ++group)
      for (; zel_cursorValidVarCol(cursor); zel_cursorNextVarCol(cursor)) {
        std::uint32_t id, value;
        int isString;
        EXPECT_TRUE(zel_accessEntryByCursor(cursor, &id, &isString, &value));
        const char *text = isString ? zel_e2aCStream(cs, zel_get_entry(cs, value)) : nullptr;
        // The group number keeps equal columns of different groups apart: in row 0,
        // 0:cols.EventParaType is 4 and 1:cols.EventParaType is 0x10011.
        cells[std::to_string(group) + ":" + zel_getTableVar(var_htab_l, id, 17)] = {text ? text : "", value};
      }
  }
  zel_deleteCursor(cursor);
  return cells;
}

// The pair is swapped first and ebcdic second, the order in which eventVector takes them.
class StreamTest : public ::testing::TestWithParam<std::pair<bool, bool>> {};

TEST_P(StreamTest, ReadsEventVectorsWithoutChangingThem) {
  zel_init();
  std::vector<unsigned char> vector = eventVector(GetParam().first, GetParam().second);
  // Taken before the vector is opened and compared after it is closed, so a change made at either
  // point would show.
  const std::vector<unsigned char> original = vector;
  zel_traceHandler *handler = zel_createTraceHandler(0, 0, 0, 0);
  zel_cstream *cs = zel_preprocessStream(vector.data(), vector.size(), handler);
  ASSERT_NE(cs, nullptr);
  EXPECT_EQ(cs->pTraceHandler, handler);
  ASSERT_EQ(cs->pTableDir->uNumOfTables, 2u);
  EXPECT_EQ(cs->pProcedureDir->uNumOfProcedures, 0u);
  EXPECT_EQ(zel_getTableRowNumber(cs, 0), 2u);
  EXPECT_EQ(zel_getTableRowNumber(cs, 1), 0u);

  const zel_tableDesc *first = zel_getTableDesc(cs, 0);
  EXPECT_TRUE(first->fEventTable);
  // The word at uEventDataOffset is a dictionary index, so the name needs a second lookup. In the
  // EBCDIC runs the text must still equal this literal.
  EXPECT_STREQ(zel_e2aCStream(cs, zel_get_entry(cs, zel_decIntA(cs->pStream, first->uEventDataOffset))), "Domäne");

  std::map<std::string, Cell> row = readRow(cs, 0, 0);
  EXPECT_EQ(row["cols.EventFamily"].number, 2u);
  EXPECT_EQ(row["cols.EventType"].number, 5u);
  EXPECT_EQ(row["0:cols.EventParaType"].number, 4u);
  EXPECT_EQ(row["0:cols.EventParaQual"].text, "status/observed");
  EXPECT_EQ(row["0:cols.EventParmIntVal"].number, 2u);
  EXPECT_EQ(row["1:cols.EventParaType"].number, 0x10011u);
  EXPECT_EQ(row["1:cols.EventParmStringVal"].text, "rel1");
  // Two fixed cells plus two groups of four columns each.
  EXPECT_EQ(row.size(), 2u + 8u);
  EXPECT_EQ(readRow(cs, 0, 1)["cols.EventFamily"].number, 1u);
  // Rows count from 0, so row 2 of a two-row table is the first one past the end.
  EXPECT_TRUE(readRow(cs, 0, 2).empty());
  EXPECT_EQ(zel_getTableDesc(cs, 2), nullptr);

  zel_deleteCStream(cs);
  // The opened vector only borrows the handler, so the test releases it, and does so after the
  // object that points to it is gone.
  zel_deleteTraceHandler(handler);
  EXPECT_EQ(vector, original);
  zel_destroy();
}

INSTANTIATE_TEST_SUITE_P(AllOrders, StreamTest,
                         ::testing::Values(std::pair{false, false}, std::pair{true, false}, std::pair{false, true},
                                           std::pair{true, true}));

TEST(StreamHeaderTest, ByteOrderAndLengthAreReadInTheVectorsOrder) {
  for (bool swapped : {false, true}) {
    std::vector<unsigned char> vector = eventVector(swapped, false);
    zel_stream *stream = zel_createStreamFromBuffer(vector.data(), vector.size());
    EXPECT_EQ(zel_decByteOrder(stream, 0), swapped ? 0x78563412u : 0x12345678u);
    // The word at offset 8 is the vector's total length. In the swapped run it reads correctly
    // because the call above has set fSwapped.
    EXPECT_EQ(zel_decIntA(stream, 8), vector.size());
    // Only two bytes are left at this offset, too few for a word, so the answer is 0.
    EXPECT_EQ(zel_decIntA(stream, vector.size() - 2), 0u);
    EXPECT_EQ(stream->pEnd - stream->pStart, static_cast<long>(vector.size()));
    zel_deleteStream(stream);  // the buffer stays the caller's
  }
}

TEST(StreamHeaderTest, AStreamOfItsOwnFreesWhatItsStartPointsTo) {
  zel_stream *stream = zel_createStream(0);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->pStart, nullptr);
  // The stream counts as owner even when created with size 0, so zel_deleteStream frees this block
  // and the test must not.
  stream->pStart = stream->pCurrent = static_cast<unsigned char *>(std::malloc(8));
  stream->pEnd = stream->pStart + 8;
  stream->uSize = 8;
  zel_deleteStream(stream);
  zel_stream *sized = zel_createStream(100);
  EXPECT_EQ(sized->pLimit - sized->pStart, 100);
  zel_deleteStream(sized);
}

TEST(StreamPreprocessTest, VectorsWithProceduresAreOpenedAndBadOnesRefused) {
  ZelDataVector::VectorBuilder builder;
  builder.string("MAIN");
  builder.addDictionary().addProcedure("MAIN", {{0x42, {}}});
  std::vector<unsigned char> vector = builder.build(true, true);
  zel_cstream *cs = zel_preprocessStream(vector.data(), vector.size(), nullptr);
  ASSERT_NE(cs, nullptr);
  ASSERT_EQ(cs->pProcedureDir->uNumOfProcedures, 1u);
  EXPECT_STREQ(zel_get_entry(cs, cs->pProcedureDir->pProcedures[0].uIdIndex), "MAIN");
  EXPECT_EQ(cs->pTableDir->uNumOfTables, 0u);
  zel_deleteCStream(cs);

  // The same bytes were accepted a moment ago, so the refusal comes from this one flipped bit.
  vector[40] ^= 0x10;
  EXPECT_EQ(zel_preprocessStream(vector.data(), vector.size(), nullptr), nullptr);
  EXPECT_EQ(zel_preprocessStream(vector.data(), 10, nullptr), nullptr);
  EXPECT_EQ(zel_preprocessStream(nullptr, 0, nullptr), nullptr);
}

TEST(StreamPreprocessTest, TablesOfNumbersNeedNoDictionary) {
  ZelDataVector::VectorBuilder builder;
  ZelDataVector::VectorBuilder::Table table;
  table.uTableId = table.uScopeId = 4;
  table.fixedColumns = {{0x1010, 0}, {0x1011, 0}};
  table.rows = {{{7, 0}, {}}};
  builder.addTable(table);
  std::vector<unsigned char> vector = builder.build();
  zel_cstream *cs = zel_preprocessStream(vector.data(), vector.size(), nullptr);
  ASSERT_NE(cs, nullptr);
  // Without a dictionary even entry 0 is not counted, so index 1 is out of range.
  EXPECT_EQ(cs->uNumOfEntries, 0u);
  EXPECT_EQ(zel_get_entry(cs, 1), nullptr);
  zel_deleteCStream(cs);
  storeWord(vector.data() + vector.size() - 4, 1);  // a string where there is no dictionary
  ZelDataVector::VectorBuilder::seal(vector);
  EXPECT_EQ(zel_preprocessStream(vector.data(), vector.size(), nullptr), nullptr);
}

TEST(StreamVarTableTest, NamesTheEventColumnsOnly) {
  EXPECT_STREQ(zel_getTableVar(var_htab_l, 0x16051, 17), "cols.EventParaQual");
  EXPECT_STREQ(zel_getTableVar(var_htab_l, 0x16071, 17), "cols.EventParmStringVal");
  // 0x1011 served as a column id in the test above, but the built-in table does not list it.
  EXPECT_EQ(zel_getTableVar(var_htab_l, 0x1011, 17), nullptr);
  EXPECT_EQ(zel_getTableVar(nullptr, 0x16010, 17), nullptr);
}

}  // namespace
