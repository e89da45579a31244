/*
 * Builds data vectors through OutMsg, turns them back with decode and TableCursor, and compares
 * what comes out with what went in. The usual path is a definition from spec, addTable, addRow,
 * the fixed cells, then the blocks, and at the end externalizeVector. That order matters, because
 * once a row has a block, setData reaches the block's cells and no longer the fixed ones. A text
 * cell holds the index of a dictionary entry that the vector's tables share, with index 0 for the
 * null string, so decoded texts are looked up through d.texts. The later tests write a reply
 * through a reader's own OutMsg and check that it follows the byte order and character set of the
 * request.
 */
#include <gtest/gtest.h>
#include <regex.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/foundation/ZelPart.h"
#include "engine/language/Hex.h"
#include "engine/language/OutMsg.h"
#include "engine/language/TableCursor.h"
#include "engine/language/Translate.h"
#include "engine/language/testing/DecodedVector.h"
#include "engine/language/tests/ReaderFixture.h"

namespace ZelDataVector::testing {
namespace {

// Makes a table definition with unqualified fixed columns; tests that need a qualifier or a filter
// add it to the result. A scope of 0 means that the table's own id is its scope too. In these
// tests, columns that receive texts have ids ending in 1 and columns that receive numbers have ids
// ending in 0.
TableDefinition spec(Word id, std::vector<Word> fixed, std::vector<Word> block, Word scope = 0) {
  TableDefinition s;
  s.uTableId = id;
  s.uScopeId = scope ? scope : id;
  for (Word column : fixed) s.fixedColumns.push_back({column, false, {}});
  s.blockColumns = std::move(block);
  return s;
}

TEST(OutMsgTest, SizesFollowTheRowsBlocksAndStrings) {
  OutMsg out(nullptr, nullptr, false, false);
  OutMsg::Table *table = out.addTable(spec(5, {0x1011, 0x1020}, {0x2011, 0x2020, 0x2030}));
  EXPECT_EQ(table->getExternalizedSize(), 60u);
  table->addRow();
  table->addBlock();
  table->addBlock();
  // The row and its two blocks add 36 bytes to the empty table's 60: 2 fixed cells of 4 bytes, 2
  // blocks of 3 cells each, which is 24 bytes, and one more word for the row itself.
  EXPECT_EQ(table->getExternalizedSize(), 96u);
  // The sum is 16 bytes before the header, a header of 72, the table's 96, and 24 for the
  // dictionary, which is written even though no text was entered. The size must be exact, as the
  // next check compares it with the bytes really written.
  EXPECT_EQ(out.getExternalizedSize(), 16u + 72 + 96 + 24);
  EXPECT_EQ(out.externalizeVector(0, 0).size(), out.getExternalizedSize());
}

TEST(OutMsgTest, OneDictionaryEntryServesEveryUseOfAText) {
  OutMsg out(nullptr, nullptr, false, false);
  OutMsg::Table *a = out.addTable(spec(1, {0x1011}, {}));
  OutMsg::Table *b = out.addTable(spec(2, {0x1011}, {}));
  a->addRow();
  a->setData(0x1011, "res");
  b->addRow();
  b->setData(0x1011, "res");
  // Looking up a known text returns its entry, while an unknown one is entered on the spot. "res"
  // is already entry 1 from both tables, so "other" becomes 2; a null text or null handle gives 0
  // and enters nothing.
  EXPECT_EQ(out.getDictionaryEntryIndex("res"), 1u);
  EXPECT_EQ(out.getDictionaryEntryIndex("other"), 2u);
  EXPECT_EQ(out.getDictionaryEntryIndex(static_cast<const char *>(nullptr)), 0u);
  EXPECT_EQ(out.getDictionaryEntryIndex(static_cast<const ZelImmStr::Handle *>(nullptr)), 0u);
}

TEST(OutMsgTest, CellsOfMissingColumnsAndZeroValuesAreNotStored) {
  OutMsg out(nullptr, nullptr, false, false);
  OutMsg::Table *table = out.addTable(spec(1, {0x1010, 0x1011}, {0x2010}));
  table->addRow();
  table->setData(0x1010, Word{0});
  table->setData(0x9990, 7);
  table->setData(0x1011, "x");
  // A null text still adds the block but leaves its cell at 0, so the number set next lands in
  // this block and the count below is 1.
  table->addBlock(0x2010, nullptr);
  table->setData(0x2010, 9);
  table->setData(0x1010, 3);  // the row has a block now: the fixed column is not reached
  Decoded d = decode(out.externalizeVector(0, 0));
  TableCursor cursor(d.tables[0].second, d.tables[0].first, false);
  EXPECT_EQ(cursor.getFixed(0), 0u);
  EXPECT_EQ(d.texts[cursor.getFixed(1)], "x");
  EXPECT_EQ(cursor.getBlockCount(), 1u);
  EXPECT_EQ(cursor.getBlock(0, 0), 9u);
}

TEST(OutMsgTest, TablesAreWrittenBySignedIdAndReplacedById) {
  OutMsg out(nullptr, nullptr, false, false);
  out.addTable(spec(0x500, {0x1010}, {}));
  out.addTable(spec(1, {0x1010}, {}));
  // Ids are compared as signed numbers, so the return code table comes out ahead of table 1
  // although it was added later, and 0x500 comes last.
  out.locateOrAddRetCodeTable();
  OutMsg::Table *old = out.addTable(spec(1, {0x1010, 0x1020}, {}));
  old->addRow();
  // Adding a definition whose id is already there puts an empty table in the old one's place. The
  // row added to the old table is gone, which is why the row word below is 0 and only three tables
  // are written.
  OutMsg::Table *replacement = out.addTable(spec(1, {0x1010}, {}));
  EXPECT_EQ(out.locateTable(1), replacement);
  Decoded d = decode(out.externalizeVector(0, 0));
  ASSERT_EQ(d.tables.size(), 3u);
  EXPECT_EQ(d.tables[0].first.descriptor.uTableId, cv_uRetCodeTableId);
  EXPECT_EQ(d.tables[1].first.descriptor.uTableId, 1u);
  EXPECT_EQ(d.tables[1].first.descriptor.uRowWord, 0u);
  EXPECT_EQ(d.tables[2].first.descriptor.uTableId, 0x500u);
  EXPECT_EQ(d.subVectorTypes.back(), svDictionary);
}

TEST(OutMsgTest, AnEventVectorWritesClusterScopeTablesAsEventTables) {
  OutMsg out(nullptr, nullptr, false, false);
  out.addTable(spec(0x80000105, {0x16010}, {}))->addRow();
  out.addTable(spec(0x80000106, {}, {0x16081}));
  // The name is entered before either size is taken. The dictionary is therefore equally large in
  // both, and the 8 extra bytes come from the event form of the table alone.
  const Word cluster = out.getDictionaryEntryIndex("domain");
  EXPECT_EQ(out.getExternalizedSize(cluster), out.getExternalizedSize() + 8);
  Decoded d = decode(out.externalizeVector(0, 0, cluster));
  EXPECT_EQ(d.type, mvEventNotification);
  EXPECT_EQ(d.subVectorTypes, (std::vector<Word>{svEventTable, svTable, svDictionary}));
  EXPECT_TRUE(d.tables[0].first.fEvent);
  EXPECT_EQ(d.texts[d.tables[0].first.uClusterId], "domain");
  // Writing does not use up the vector: the same OutMsg can be written again, and without a
  // cluster entry it comes out as an ordinary request.
  EXPECT_EQ(decode(out.externalizeVector(0, 0)).type, mvManagerRequest);
}

TEST(OutMsgTest, AQualifiedTableDropsItsBlockColumnsWithAWarning) {
  RecordingContext context;
  // Passing 0 as the scope makes it 0x30 as well, hence the same number twice in the reported
  // text.
  TableDefinition s = spec(0x30, {0x1011}, {0x2011}, 0);
  s.fixedColumns.push_back({0x2020, true, "status/observed"});
  OutMsg out(nullptr, nullptr, false, false);
  OutMsg::Table *table = out.addTable(s, &context);
  EXPECT_TRUE(table->isQualified());
  ASSERT_EQ(context.reports.size(), 1u);
  EXPECT_EQ(context.reports[0].reason, rsnQualifiedTableWithBlockColumns);
  EXPECT_EQ(context.reports[0].text, "TABLE-00000030:00000030");
  table->addRow();
  // The block columns were dropped when the table was added, so this adds no block. The fixed
  // cells therefore stay within reach, and the qualified value set next is stored in the row.
  table->addBlock();
  table->setData(0x2020, "status/observed", 5);
  // A qualified column is found only by its id together with its qualifier. The id alone matches
  // nothing, so the cell keeps 5.
  table->setData(0x2020, 6);  // unqualified: no such column
  Decoded d = decode(out.externalizeVector(0, 0));
  TableCursor cursor(d.tables[0].second, d.tables[0].first, false);
  EXPECT_EQ(d.tables[0].first.descriptor.uBlockCount, 0u);
  EXPECT_EQ(d.texts[cursor.getFixedQualifier(1)], "status/observed");
  EXPECT_EQ(cursor.getFixed(1), 5u);
}

TEST(OutMsgTest, ColumnChecksReportWhatTheScopeDoesNotAllow) {
  RecordingContext context;
  TableDefinition s = spec(0x40, {0x1011, 0x2020, 0x9990}, {}, 0);
  s.fixedColumns[1].fQualified = true;
  s.fixedColumns[1].strQualifier = "q";
  s.fixedColumns.push_back({0x2011, true, "q"});
  OutMsg out(nullptr, nullptr, false, false);
  // Four columns are checked and two pass: 0x1011, and 0x2020 with its qualifier. 0x9990 is
  // unknown to the scope, and 0x2011 is itself the qualifying column, so it may not carry a
  // qualifier. The reports come in the order of the columns.
  out.addTable(s)->checkColumns(0, &context);  // resource variables, qualified by 0x2011
  ASSERT_EQ(context.reports.size(), 2u);
  EXPECT_EQ(context.reports[0].reason, rsnColumnIsNotSupported);
  EXPECT_EQ(context.reports[0].text, "FIXEDCOLUMN( 00009990 39312 )");
  EXPECT_EQ(context.reports[1].reason, rsnQualifierIsNotSupported);
  EXPECT_EQ(context.reports[1].text, "FIXEDCOLUMN( 00002011 8209 )");
  OutMsg other(nullptr, nullptr, false, false);
  RecordingContext blocks;
  // The same id stands among the fixed and the block columns here. Only its use as a block column
  // is reported, so the check depends on where a column stands and not just on its id.
  other.addTable(spec(0x41, {0x1011}, {0x1011}))->checkColumns(0, &blocks);
  ASSERT_EQ(blocks.reports.size(), 1u);
  EXPECT_EQ(blocks.reports[0].text, "BLOCKCOLUMN( 00001011 4113 )");
}

TEST(OutMsgTest, InternedStringsAreEnteredByTheirText) {
  // The part has to exist before the next line, which dereferences the current structure
  // dictionary.
  ZelPart::Structure part;
  ZelImmStr::Dictionary &dictionary = *ZelGlobDictionary<ZelPart::Structure>::current;
  ZelImmStr name("res", dictionary), empty("", dictionary), qualifier("q", dictionary);
  TableDefinition s = spec(1, {0x1011, 0x1031}, {});
  s.fixedColumns.push_back({0x2020, true, "q"});
  OutMsg out(nullptr, nullptr, false, false);
  OutMsg::Table *table = out.addTable(s);
  table->addRow();
  table->setData(0x1011, name);
  table->setData(0x1031, empty);
  table->setData(0x2020, OutMsg::textOf(qualifier.getHandle()), 12);
  // Looking up by characters and by interned handle must lead to one entry, or a text used both
  // ways would be written twice.
  EXPECT_EQ(out.getDictionaryEntryIndex("res"), out.getDictionaryEntryIndex(name.getHandle()));
  Decoded d = decode(out.externalizeVector(0, 0));
  TableCursor cursor(d.tables[0].second, d.tables[0].first, false);
  EXPECT_EQ(d.texts[cursor.getFixed(0)], "res");
  EXPECT_NE(cursor.getFixed(1), 0u);  // the empty text is a string, not the null string
  EXPECT_EQ(d.texts[cursor.getFixed(1)], "");
  EXPECT_EQ(cursor.getFixed(2), 12u);
}

TEST(OutMsgTest, ManyTextsKeepTheirEntriesInTheOrderOfFirstUse) {
  OutMsg out(nullptr, nullptr, false, false);
  OutMsg::Table *table = out.addTable(spec(1, {}, {0x2011}));
  table->addRow();
  const int count = 300;  // well past the first size of the entry table
  // Counting down makes the order of entry differ from the order of the numbers: text299 gets
  // entry 1, text0 gets entry 300, and text i gets 300 - i. The indexes must survive the growth of
  // the table, since cells already hold them.
  for (int i = count - 1; i >= 0; --i) table->addBlock(0x2011, ("text" + std::to_string(i)).c_str());
  table->addBlock(0x2011, "");
  for (int i = 0; i < count; ++i)
    ASSERT_EQ(out.getDictionaryEntryIndex(("text" + std::to_string(i)).c_str()), static_cast<Word>(count - i));
  EXPECT_EQ(out.getDictionaryEntryIndex(""), static_cast<Word>(count + 1));
  Decoded d = decode(out.externalizeVector(0, 0));
  // The decoded list has 302 texts: the null string at 0, the 300 numbered ones, and the empty
  // text at 301.
  ASSERT_EQ(d.texts.size(), static_cast<std::size_t>(count + 2));
  for (int i = 0; i < count; ++i) EXPECT_EQ(d.texts[count - i], "text" + std::to_string(i));
  EXPECT_EQ(d.texts[count + 1], "");
}

TEST(OutMsgTest, TextsOfEveryShortLengthThatDifferInOneByteGetEntriesOfTheirOwn) {
  OutMsg out(nullptr, nullptr, false, false);
  std::vector<std::string> texts;
  // Each length gives as many texts as it has bytes, 300 in all. Length 3, for example, gives
  // "baa", "aba" and "aab" as entries 4, 5 and 6. A lookup that overlooked a byte at some length
  // or position would merge two of them.
  for (std::size_t length = 1; length <= 24; ++length)
    for (std::size_t at = 0; at < length; ++at) {
      std::string text(length, 'a');
      text[at] = 'b';
      texts.push_back(text);
    }
  for (std::size_t i = 0; i < texts.size(); ++i)
    ASSERT_EQ(out.getDictionaryEntryIndex(texts[i].c_str()), static_cast<Word>(i + 1)) << texts[i];
  // The second pass must find the entries of the first and add none, so the expected indexes are
  // the same.
  for (std::size_t i = 0; i < texts.size(); ++i)
    ASSERT_EQ(out.getDictionaryEntryIndex(texts[i].c_str()), static_cast<Word>(i + 1)) << texts[i];
}

TEST(OutMsgTest, BlockCellsAreWrittenInPlaceByTheirColumnsPositions) {
  OutMsg out(nullptr, nullptr, false, false);
  OutMsg::Table *table = out.addTable(spec(1, {0x1010}, {0x2010, 0x2011}));
  EXPECT_EQ(table->addBlockCells(), nullptr);  // no row yet
  EXPECT_EQ(out.addTable(spec(2, {0x1010}, {}))->addBlockCells(), nullptr);
  table->addRow();
  const std::size_t before = table->getExternalizedSize();
  // The positions are looked up once and then used as plain indexes into the cells of each new
  // block. A column that is not a block column gives -1, which must not be used as an index.
  const int number = table->blockIndex(0x2010), text = table->blockIndex(0x2011);
  EXPECT_EQ(table->blockIndex(0x1010), -1);
  for (Word i = 0; i < 3; ++i) {
    // The new block's cells come back zeroed, for the caller to fill directly without a search by
    // column id. The pointer is used only until the next block is added.
    Word *cells = table->addBlockCells();
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(cells[number], 0u);
    EXPECT_EQ(cells[text], 0u);
    // The middle block gets no number, so its cell must be written as 0 and not as a leftover from
    // the block before: the numbers read back are 10, 0 and 12.
    if (i != 1) cells[number] = 10 + i;
    cells[text] = out.getDictionaryEntryIndex(("t" + std::to_string(i)).c_str());
  }
  EXPECT_EQ(table->getExternalizedSize(), before + 3 * 8);
  Decoded d = decode(out.externalizeVector(0, 0));
  TableCursor cursor(d.tables[0].second, d.tables[0].first, false);
  ASSERT_EQ(cursor.getBlockCount(), 3u);
  EXPECT_EQ(cursor.getFixed(0), 0u);
  for (Word i = 0; i < 3; ++i) {
    EXPECT_EQ(cursor.getBlock(i, 0), i == 1 ? 0u : 10 + i);
    EXPECT_EQ(d.texts[cursor.getBlock(i, 1)], "t" + std::to_string(i));
  }
}

TEST(OutMsgTest, ManyBlocksCellsAreAddedAtOnceAfterTheRowsBlocks) {
  OutMsg out(nullptr, nullptr, false, false);
  OutMsg::Table *table = out.addTable(spec(1, {0x1010}, {0x2010, 0x2020}));
  table->addRow();
  table->addBlockCells()[0] = 1;
  const std::size_t before = table->getExternalizedSize();
  // Three blocks of two columns come back as six words in a row, block after block. Word 3,
  // holding 13, is thus the second column of the second new block; as the row already had one
  // block, it is read back as block 2, column 1.
  Word *cells = table->addBlockCells(3);
  ASSERT_NE(cells, nullptr);
  ASSERT_EQ(table->getNumberOfBlockColumns(), 2u);
  EXPECT_EQ(table->getExternalizedSize(), before + 3 * 8);
  for (Word i = 0; i < 6; ++i) {
    EXPECT_EQ(cells[i], 0u) << i;
    cells[i] = 10 + i;
  }
  Decoded d = decode(out.externalizeVector(0, 0));
  TableCursor cursor(d.tables[0].second, d.tables[0].first, false);
  ASSERT_EQ(cursor.getBlockCount(), 4u);
  EXPECT_EQ(cursor.getBlock(0, 0), 1u);
  EXPECT_EQ(cursor.getBlock(0, 1), 0u);
  for (Word i = 0; i < 6; ++i) EXPECT_EQ(cursor.getBlock(1 + i / 2, i % 2), 10 + i) << i;
}

// An interned text that lives where a test puts it.
class PlacedHandle final : public ZelImmStr::Handle {
 public:
  explicit PlacedHandle(const char *text) : Handle(ZelImmStr::String(text)) {}
  ~PlacedHandle() = default;
  // The handle belongs to no dictionary, so the writer has only its text to go by.
  ZelImmStr::Dictionary *getDictionary() const override { return nullptr; }
};

TEST(OutMsgTest, AHandleMadeAgainAtTheSameAddressForAnotherTextGetsThatTextsEntry) {
  OutMsg out(nullptr, nullptr, false, false);
  // The handles are built in this buffer so that the second surely gets the address of the first.
  // Placement new needs the right alignment, and the destructors must be called by hand.
  alignas(PlacedHandle) unsigned char place[sizeof(PlacedHandle)];
  auto *first = new (place) PlacedHandle("first");
  EXPECT_EQ(out.getDictionaryEntryIndex(first), 1u);
  EXPECT_EQ(out.getDictionaryEntryIndex(first), 1u);
  first->~PlacedHandle();
  auto *again = new (place) PlacedHandle("other");  // the same length, another text
  // An entry remembered by the handle's address alone would answer 1 here, and comparing lengths
  // would not help, as both texts have five characters.
  EXPECT_EQ(out.getDictionaryEntryIndex(again), 2u);
  EXPECT_EQ(out.getDictionaryEntryIndex(again), 2u);
  EXPECT_EQ(out.getDictionaryEntryIndex("first"), 1u);
  again->~PlacedHandle();
  // Both handles are destroyed by now, and their texts must still be written.
  Decoded d = decode(out.externalizeVector(0, 0));
  EXPECT_EQ(d.texts, (std::vector<std::string>{"", "first", "other"}));
}

// By one handle, its text and parts of it in turn: each gets the entry of its own text.
TEST(OutMsgTest, PartsOfAnInternedTextAreEnteredByTheirOwnText) {
  ZelPart::Structure part;
  ZelImmStr::Dictionary &dictionary = *ZelGlobDictionary<ZelPart::Structure>::current;
  ZelImmStr path("SubscribeEvent/TOLVA", dictionary);
  const ZelImmStr::Handle *handle = path.getHandle();
  OutMsg out(nullptr, nullptr, false, false);
  const struct {
    std::string_view part;  // empty: the handle's whole text
    Word entry;
  } lookups[] = {{"TOLVA", 1}, {"TOLVA", 1}, {{}, 2}, {"TOLVA", 1}, {"Subscribe", 3}, {{}, 2}, {"Subscribe", 3}};
  for (const auto &lookup : lookups) {
    const Word entry = lookup.part.empty() ? out.getDictionaryEntryIndex(handle)
                                           : out.getDictionaryEntryIndex(handle, lookup.part);
    EXPECT_EQ(entry, lookup.entry) << lookup.part;
  }
  EXPECT_EQ(out.getDictionaryEntryIndex("TOLVA"), 1u);
  Decoded d = decode(out.externalizeVector(0, 0));
  EXPECT_EQ(d.texts, (std::vector<std::string>{"", "TOLVA", "SubscribeEvent/TOLVA", "Subscribe"}));
}

TEST(OutMsgTest, AKeptEntryIndexHoldsOnlyForTheVectorItWasLookedUpIn) {
  ZelPart::Structure part;
  ZelImmStr::Dictionary &dictionary = *ZelGlobDictionary<ZelPart::Structure>::current;
  ZelImmStr qualifier("q", dictionary);
  OutMsg::EntryCache cache;
  auto first = std::make_unique<OutMsg>(nullptr, nullptr, false, false);
  // Entering another text first gives "q" entry 2 in this vector, while it gets entry 1 in the
  // second. An index carried over from the first vector would therefore show.
  first->getDictionaryEntryIndex("other");
  EXPECT_EQ(first->getDictionaryEntryIndex(cache, qualifier.getHandle()), 2u);
  EXPECT_EQ(first->getDictionaryEntryIndex(cache, qualifier.getHandle()), 2u);
  // A new vector, wherever it lives (perhaps where the first one was), looks the text up again.
  first.reset();
  auto second = std::make_unique<OutMsg>(nullptr, nullptr, false, false);
  OutMsg::Table *table = second->addTable(spec(1, {}, {0x2011, 0x2021}));
  table->addRow();
  table->addBlock();
  // setDataEntry takes an index already looked up in this same vector and stores it without
  // handling the text again.
  table->setDataEntry(0x2021, second->getDictionaryEntryIndex(cache, qualifier.getHandle()));
  ASSERT_EQ(cache.uIndex, 1u);
  table->setData(0x2011, "x");
  table->setDataEntry(0x2011, 0);  // no value: the cell keeps its text
  Decoded d = decode(second->externalizeVector(0, 0));
  TableCursor cursor(d.tables[0].second, d.tables[0].first, false);
  EXPECT_EQ(d.texts[cursor.getBlock(0, 0)], "x");
  EXPECT_EQ(d.texts[cursor.getBlock(0, 1)], "q");
}

TEST(OutMsgTest, ArrayDataIsStoredByCellPositionWhenTheColumnIsThere) {
  struct Case {
    bool addBlockFirst;
    // The cell is a position among the fixed columns, or among the block columns once the row has
    // a block. A value is stored only if the column at that position has the given id, which tells
    // apart two columns that share an id.
    Word columnId, cell, number;
    const char *text;
  };
  const Case cases[] = {
      {false, 0x1010, 0, 5, nullptr},  // stored
      {false, 0x1010, 2, 6, nullptr},  // the second column of that id
      {false, 0x1010, 1, 7, nullptr},  // another column at that position: skipped
      {false, 0x1010, 3, 8, nullptr},  // past the row: skipped
      {false, 0x1021, 1, 0, "text"},   // a string cell
      {false, 0x1021, 1, 0, nullptr},  // no text: the cell keeps its string
      {false, 0x1010, 0, 0, nullptr},  // 0 is not stored
      {true, 0x2010, 0, 3, nullptr},   // a block cell
      {false, 0x1010, 2, 9, nullptr},  // with a block, fixed cells are not reached
      {false, 0x2021, 1, 0, "block"},
      {false, 0x2021, 0, 0, "wrong"},  // another column at that position: skipped
  };
  OutMsg out(nullptr, nullptr, false, false);
  OutMsg::Table *table = out.addTable(spec(1, {0x1010, 0x1021, 0x1010}, {0x2010, 0x2021}));
  table->setArrayData(0x1010, 0, 1);  // no row yet: nothing to store in
  table->addRow();
  // The cases build on one another in a single row, so their order counts: a later case must leave
  // alone what an earlier one stored. A case without a text goes to the overload for numbers.
  for (const Case &c : cases) {
    if (c.addBlockFirst) table->addBlock();
    if (c.text)
      table->setArrayData(c.columnId, c.cell, c.text);
    else
      table->setArrayData(c.columnId, c.cell, c.number);
  }
  Decoded d = decode(out.externalizeVector(0, 0));
  TableCursor cursor(d.tables[0].second, d.tables[0].first, false);
  EXPECT_EQ(cursor.getFixed(0), 5u);
  EXPECT_EQ(d.texts[cursor.getFixed(1)], "text");
  EXPECT_EQ(cursor.getFixed(2), 6u);
  ASSERT_EQ(cursor.getBlockCount(), 1u);
  EXPECT_EQ(cursor.getBlock(0, 0), 3u);
  EXPECT_EQ(d.texts[cursor.getBlock(0, 1)], "block");
  // The three texts are the null string, "text" and "block". The position is checked before the
  // text is entered, so a skipped cell leaves no unused entry behind.
  EXPECT_EQ(d.texts.size(), 3u);  // "wrong" never entered the dictionary
}

TEST(OutMsgTest, TheQualifierCursorGivesEachQualifierOnceWithTheStructuresString) {
  ZelPart::Structure part;
  ZelImmStr::Dictionary &dictionary = *ZelGlobDictionary<ZelPart::Structure>::current;
  ZelImmStr observed("status/observed", dictionary);
  // The count is compared with this starting value, so the test does not depend on how many
  // references the string has at first.
  const std::uint32_t uses = ZelImmStr::getUsage(observed.getHandle());
  TableDefinition s = spec(0x31, {0x1011}, {});
  s.fixedColumns.push_back({0x2020, true, "status/observed"});
  s.fixedColumns.push_back({0x2031, true, "absent"});
  s.fixedColumns.push_back({0x2031, true, "status/observed"});
  {
    // The inner scope destroys the writer and its tables before the last check, which expects
    // their reference to be released.
    OutMsg out(nullptr, nullptr, false, false);
    EXPECT_EQ(out.getStructureDictionary(), &dictionary);
    OutMsg::Table *table = out.addTable(s);
    std::vector<std::pair<std::string, const ZelImmStr::Handle *>> seen;
    for (OutMsg::Table::QualifierCursor cursor = table->qualifyCursor(); cursor.isValid(); cursor.setToNext())
      seen.emplace_back(cursor.element().getText(), cursor.element().getHandle());
    using Seen = std::vector<std::pair<std::string, const ZelImmStr::Handle *>>;
    // Two of the three qualified columns share a qualifier, which is given once, at its first
    // place. "absent" is not in the structure dictionary, so it has its text but a null handle.
    EXPECT_EQ(seen, (Seen{{"status/observed", observed.getHandle()}, {"absent", nullptr}}));
    // The count rises by one although two columns use the string, because the table holds one
    // reference for each different qualifier.
    EXPECT_EQ(ZelImmStr::getUsage(observed.getHandle()), uses + 1);  // held while the table lives
    EXPECT_FALSE(out.addTable(spec(0x32, {0x1011}, {}))->qualifyCursor().setToFirst());
  }
  EXPECT_EQ(ZelImmStr::getUsage(observed.getHandle()), uses);
}

TEST(OutMsgTest, FiltersAreCompiledOnlyWhenTheTableAllowsThem) {
  TableDefinition s = spec(0x33, {0x1011}, {});
  s.filters = {"^res/", "node[0-9]$"};
  OutMsg out(nullptr, nullptr, false, false);
  EXPECT_EQ(out.addTable(s)->getRegExFiltersArraySize(), 0u);
  // The third argument allows the filters. The definition has the same id as before, so this table
  // takes the place of the one without filters.
  OutMsg::Table *table = out.addTable(s, nullptr, true);
  ASSERT_EQ(table->getRegExFiltersArraySize(), 2u);
  const regex_t *filters = table->getRegExFiltersArray();
  // regexec returns 0 for a match. The first pattern is anchored at the start, so "a/res/" must
  // not match it.
  EXPECT_EQ(regexec(&filters[0], "res/a", 0, nullptr, 0), 0);
  EXPECT_NE(regexec(&filters[0], "a/res/", 0, nullptr, 0), 0);
  EXPECT_EQ(regexec(&filters[1], "on node7", 0, nullptr, 0), 0);
}

TEST(OutMsgTest, AWriterWorksInItsReadersPartsOrInTheCurrentOnes) {
  ZelPart::Structure structure;
  ZelPart::Request request;
  ZelImmStr::Dictionary *structureDictionary = ZelGlobDictionary<ZelPart::Structure>::current;
  OutMsg own(nullptr, nullptr, false, false);
  EXPECT_EQ(own.getRequestPart(), &request);
  EXPECT_EQ(own.getStructureDictionary(), structureDictionary);
  // This part becomes the current one. From here on, a result of &request can only come from the
  // reader and not from the current part.
  ZelPart::Request other;
  InpMsg reader(&request, nullptr, nullptr);
  EXPECT_EQ(reader.getRequestPart(), &request);
  OutMsg reply(&reader, nullptr, false, false);
  EXPECT_EQ(reply.getRequestPart(), &request);
  // The reader was made without a structure dictionary, and its writer takes over that null
  // instead of falling back on the current dictionary.
  EXPECT_EQ(reply.getStructureDictionary(), nullptr);
  EXPECT_EQ(reader.getOutMsg()->getRequestPart(), &request);
  // Without a request part of its own, a reader takes the current one, which is now the later
  // part.
  EXPECT_EQ(InpMsg(structureDictionary, nullptr).getRequestPart(), &other);
}

TEST(OutMsgTest, HexGivesEightDigitsAndTheDecimalValue) {
  // 4113 is 0x1011, padded to eight digits; passing true leaves out the decimal value.
  EXPECT_EQ(HEX(4113), "00001011 4113");
  EXPECT_EQ(HEX(4113, true), "00001011");
}

// The check word makes the words of every vector fold to 0, also after an echoed header
// whose length is no whole number of words.
TEST(OutMsgTest, TheCheckWordHoldsAfterAnEchoedHeaderOfAnyLength) {
  // The lengths leave remainders of 0, 1, 2 and 3 bytes when divided by 4: 96 is 24 whole words,
  // 97 and 98 have one and two bytes more, and 103 has three. All of them fit in the 128 bytes of
  // the buffer below.
  for (Word length : {72u, 96u, 97u, 98u, 103u}) {
    std::vector<Word> words(32, 0);  // the header, word-aligned
    storeWord(reinterpret_cast<unsigned char *>(words.data()) + offsetof(Header, uLength), length);
    OutMsg out(nullptr, nullptr, nullptr, reinterpret_cast<const Header *>(words.data()), false, false);
    OutMsg::Table *table = out.addTable(spec(5, {0x1011, 0x1020}, {0x2020}));
    for (Word row = 0; row < 600; ++row) {
      table->addRow();
      table->setData(0x1011, ("node" + std::to_string(row % 7)).c_str());
      // The product wraps from row 256 on, which is harmless here, as only the folding of the
      // written words is checked and not the values.
      table->setData(0x1020, row * 0x01010101);
      table->addBlock();
      table->setData(0x2020, ~row);
    }
    const std::vector<unsigned char> bytes = out.externalizeVector(0, 0);
    EXPECT_EQ(checkWord(bytes.data(), bytes.size()), 0u) << length;
  }
}

// The first flag of the parameter stands for swapped byte order, the second for EBCDIC characters.
class ReplyTest : public ReaderTest, public ::testing::WithParamInterface<std::pair<bool, bool>> {};

TEST_P(ReplyTest, AReplyGoesBackInTheRequestersOrderAndCharacterSet) {
  auto [swapped, ebcdic] = GetParam();
  VectorBuilder request;
  request.setHeaderLength(96).setLanguage("ENUS").setCorrelator(77).string("MAIN");
  request.addDictionary().addProcedure("MAIN", {});
  std::vector<unsigned char> vector = request.build(swapped, ebcdic);
  vector[16 + 80] = 0x5A;  // a byte past the first 72 of the header
  // The byte was changed after the vector was built, so the vector has to be sealed again before
  // it is read.
  VectorBuilder::seal(vector);
  ASSERT_TRUE(read(vector)) << faultText();
  OutMsg *reply = reader.getOutMsg();
  OutMsg::Table *table = reply->addTable(spec(9, {0x1011, 0x1020}, {0x2011}));
  table->addRow();
  table->setData(0x1011, "node1");
  table->setData(0x1020, 0x01020304);
  table->addBlock(0x2011, "Grüße");
  std::vector<unsigned char> bytes = reply->externalizeVector(4, 4100);

  Decoded d = decode(bytes);  // a copy: the test reads the header words below
  EXPECT_EQ(d.frame.fTranslateWords, swapped);
  EXPECT_EQ(d.frame.fTranslateChars, ebcdic);
  EXPECT_EQ(d.frame.uHeaderLength, 96u);
  EXPECT_EQ(d.frame.language, langENUS);
  EXPECT_EQ(d.type, mvManagerResponse);
  // The requester's header is echoed beyond its first 72 bytes, and this byte comes back as it
  // was, neither swapped nor translated.
  EXPECT_EQ(bytes[16 + 80], 0x5A);
  EXPECT_EQ(loadWord(bytes.data() + 16 + 20, swapped), 77u);
  // The two arguments of externalizeVector are found at offsets 32 and 36 of the header, in the
  // requester's byte order. The header itself starts 16 bytes into the vector.
  EXPECT_EQ(loadWord(bytes.data() + 16 + 32, swapped), 4u);
  EXPECT_EQ(loadWord(bytes.data() + 16 + 36, swapped), 4100u);
  ASSERT_EQ(d.tables.size(), 1u);
  TableCursor cursor(d.tables[0].second, d.tables[0].first, swapped);
  EXPECT_EQ(d.texts[cursor.getFixed(0)], "node1");
  EXPECT_EQ(cursor.getFixed(1), 0x01020304u);
  EXPECT_EQ(d.texts[cursor.getBlock(0, 0)], "Grüße");
}

// Many rows: the words are translated and checked a few rows at a time, as they are written.
TEST_P(ReplyTest, AReplyOfManyRowsComesBackWholeInTheRequestersOrder) {
  auto [swapped, ebcdic] = GetParam();
  VectorBuilder request;
  request.setHeaderLength(96).string("MAIN");
  request.addDictionary().addProcedure("MAIN", {});
  std::vector<unsigned char> vector = request.build(swapped, ebcdic);
  ASSERT_TRUE(read(vector)) << faultText();
  OutMsg::Table *table = reader.getOutMsg()->addTable(spec(9, {0x1020}, {0x2020, 0x2031}));
  constexpr Word rows = 700;
  // Rows have 0 to 3 blocks in turn, so the rows differ in length and a reader that lost its place
  // would soon find wrong values.
  auto blocksOf = [](Word row) { return row % 4; };
  for (Word row = 0; row < rows; ++row) {
    table->addRow();
    // The fixed cell is set before the blocks are added, as it is out of reach afterwards. Its
    // high byte is never 0, so a value left in the wrong byte order would not compare equal.
    table->setData(0x1020, 0x01000000 + row);
    for (Word block = 0; block < blocksOf(row); ++block) {
      table->addBlock(0x2031, ("text" + std::to_string(row % 5)).c_str());
      // With fewer than four blocks to a row, row * 4 + block is different for each block: the
      // single block of row 5 holds 20, and row 6 has 24 and 25.
      table->setData(0x2020, row * 4 + block);
    }
  }
  Decoded d = decode(reader.getOutMsg()->externalizeVector(0, 0));
  ASSERT_EQ(d.tables.size(), 1u);
  TableCursor cursor(d.tables[0].second, d.tables[0].first, swapped);
  Word row = 0;
  for (cursor.setToFirstRow(); cursor.isValidRow(); cursor.setToNextRow(), ++row) {
    EXPECT_EQ(cursor.getFixed(0), 0x01000000 + row);
    ASSERT_EQ(cursor.getBlockCount(), blocksOf(row)) << row;
    for (Word block = 0; block < blocksOf(row); ++block) {
      EXPECT_EQ(cursor.getBlock(block, 0), row * 4 + block);
      EXPECT_EQ(d.texts[cursor.getBlock(block, 1)], "text" + std::to_string(row % 5));
    }
  }
  // Without this count, a cursor that stopped early would pass, since the loop checks only the
  // rows it reaches.
  EXPECT_EQ(row, rows);
}

// Byte order and character set are independent, so each reply test runs with all four
// combinations.
INSTANTIATE_TEST_SUITE_P(AllOrders, ReplyTest,
                         ::testing::Values(std::pair{false, false}, std::pair{true, false}, std::pair{false, true},
                                           std::pair{true, true}));

}  // namespace
}  // namespace ZelDataVector::testing
