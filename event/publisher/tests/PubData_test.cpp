// Event rows: slots by attribute, the filled count, texts cut to their cells, the status
// tables and the event-text formatting.
#include <gtest/gtest.h>

#include <string>

#include "event/publisher/PubData.h"
#include "event/publisher/PubError.h"

namespace {

// Rows have to be released by deleteDVSTableRow. Through the unique_ptr this happens even when an
// ASSERT leaves the test early.
struct RowDeleter {
  void operator()(PubData::DVS_Table_Row *row) const { PubData::deleteDVSTableRow(row); }
};
using Row = std::unique_ptr<PubData::DVS_Table_Row, RowDeleter>;

Row newRow() { return Row(PubData::createDVSTableRow(PubData::DVS_ATTR_TABLE_SIZE)); }

TEST(PubData, CellsTakeTheSlotOfTheirAttribute) {
  Row row = newRow();
  EXPECT_EQ(row->capacity, 66);
  EXPECT_EQ(row->filled, 0);
  EXPECT_EQ(PubData::getResourceAttributeIndex("status/observed"), ATTR_STATUS_OBSERVED);
  // Attributes without a readable name go by their parameter type in hex, here 0x10011. The slots
  // run from 0 to 65.
  EXPECT_EQ(PubData::getResourceAttributeIndex("10011"), 53);
  EXPECT_EQ(PubData::getResourceAttributeIndex("pub.SystemName"), 65);
  PubData::addCell(row.get(), "status/observed", 512, nullptr);
  PubData::addCell(row.get(), "10011", 0, "DependsOn");
  // An unknown name has no slot: the cell is dropped without an error and the count stays at 2.
  PubData::addCell(row.get(), "no such name", 7, "x");
  EXPECT_EQ(row->filled, 2);
  EXPECT_EQ(PubData::getDVSTableRowIntVal(row.get(), ATTR_STATUS_OBSERVED), 512);
  EXPECT_STREQ(PubData::getDVSTableRowStrVal(row.get(), ATTR_RELATIONSHIP_NAME), "DependsOn");
  // Empty cells, indices outside the row and a null row read as absent.
  EXPECT_EQ(PubData::getDVSTableRowIntVal(row.get(), ATTR_STATUS_DESIRED), -1);
  // 66 is one past the last slot.
  EXPECT_EQ(PubData::getDVSTableRowIntVal(row.get(), 66), -1);
  EXPECT_EQ(PubData::getDVSTableRowStrVal(row.get(), ATTR_STATUS_DESIRED), nullptr);
  EXPECT_EQ(PubData::getDVSTableRowStrVal(row.get(), 66), nullptr);
  EXPECT_EQ(PubData::getDVSTableRowIntVal(nullptr, 0), -1);
  // The setter changes the text of an existing cell only; it does not create one, so the slot
  // stays empty.
  PubData::setDVSTableRowStrVal(row.get(), ATTR_STATUS_DESIRED, "ignored");
  EXPECT_EQ(PubData::getDVSTableRowStrVal(row.get(), ATTR_STATUS_DESIRED), nullptr);
  PubData::resetDVSTableRow(row.get());
  EXPECT_EQ(row->filled, 0);
  // An attrIndex of -1 marks a slot as empty.
  EXPECT_EQ(row->cols[ATTR_STATUS_OBSERVED].attrIndex, -1);
}

TEST(PubData, ReplacingACellKeepsTheCountSoARowNeverRunsOut) {
  Row row = newRow();
  // All 1000 cells go to the same slot, so the count stays at 1 and the last value, 999, is the
  // one read.
  for (int i = 0; i < 1000; ++i) PubData::addCell(row.get(), "10027", i, "variable");
  EXPECT_EQ(row->filled, 1);
  EXPECT_EQ(PubData::getDVSTableRowIntVal(row.get(), ATTR_REQUEST_VARIABLE), 999);
  // The loop names each attribute once, including the one already set, which is replaced: 1 + 65
  // new cells give 66.
  for (const char *name : PubData::DVS_ATTR_TABLE) PubData::addCell(row.get(), name, 1, nullptr);
  EXPECT_EQ(row->filled, 66);
  PubData::addCell(row.get(), "pub.Message", 2, "again");  // a full row still takes replacements
  EXPECT_EQ(PubData::getDVSTableRowIntVal(row.get(), ATTR_EVENT_MESSAGE), 2);

  // With a capacity of 2 only the attributes of slots 0 and 1 fit, here family and type. The slot
  // follows from the attribute and not from the order of adding, so a later attribute finds no
  // place.
  Row small(PubData::createDVSTableRow(2));
  PubData::addCell(small.get(), "cols.EventFamily", 1, nullptr);
  PubData::addCell(small.get(), "cols.EventType", 1, nullptr);
  EXPECT_EQ(small->filled, 2);
  PubData::addCell(small.get(), "pub.Message", 0, "beyond the capacity");  // no slot: dropped
  EXPECT_EQ(small->filled, 2);
  EXPECT_THROW(PubData::addDVSTableCol(nullptr, PubData::createDVSTableCol("1", 0, "r")), PubError);
}

TEST(PubData, LongTextsAreCutAtACharacterAndLongNamesAreDropped) {
  Row row = newRow();
  // 1022 ASCII bytes and then a two-byte character: it does not fit and is cut whole.
  std::string text = std::string(1022, 'a') + "\xC3\xA4" + "tail";
  // A cell holds 1023 bytes of text. The two-byte character would end at byte 1024, so the cut
  // falls before it, at 1022, and leaves no half character.
  PubData::addCell(row.get(), "pub.Message", 0, text.c_str());
  EXPECT_EQ(std::string(PubData::getDVSTableRowStrVal(row.get(), ATTR_EVENT_MESSAGE)), std::string(1022, 'a'));
  // ASCII text can use all 1023 bytes; only the added "c" is lost. This goes through the setter,
  // which cuts in the same way as addCell.
  std::string exact(1023, 'b');
  PubData::setDVSTableRowStrVal(row.get(), ATTR_EVENT_MESSAGE, (exact + "c").c_str());
  EXPECT_EQ(std::string(PubData::getDVSTableRowStrVal(row.get(), ATTR_EVENT_MESSAGE)), exact);
  // The name begins with a valid one. If it were cut instead of dropped, it could match
  // status/observed and the count would become 2.
  std::string longName = std::string("status/observed") + std::string(200, 'x');
  PubData::addCell(row.get(), longName.c_str(), 1, nullptr);
  EXPECT_EQ(row->filled, 1);
}

TEST(PubData, StatusLookups) {
  // 3 is no state of the table, so the lookup falls back to the "Null" entry instead of a null
  // pointer, and the result can be used unchecked.
  EXPECT_STREQ(PubData::getStatus(STATUS_OBSERVED, 12, 3)->string, "Null");
  EXPECT_STREQ(PubData::getStatus(STATUS_OBSERVED, 12, 4096)->string, "PendingOffline");
  EXPECT_STREQ(PubData::getStatus(STATUS_AUTOMATION, 9, 1)->string, "Unkown");
  struct Case {
    // States are single bits: 4 is at position 3 and 16384 at 11, the last of the 12 entries.
    // Combined bits (3, 16385), negative values and bits without an entry (1 << 30) all give
    // position 0.
    int value, position;
  } cases[] = {{0, 0}, {4, 3}, {512, 6}, {16384, 11}, {3, 0}, {-1, 0}, {16385, 0}, {1 << 30, 0}};
  for (const Case &c : cases) EXPECT_EQ(PubData::getDVSObservedIndex(c.value), c.position) << c.value;
}

TEST(PubData, AttributesFormatTheEventText) {
  Row row = newRow();
  PubData::addCell(row.get(), "pub.EventCategory", 21, nullptr);
  PubData::addCell(row.get(), "pub.Severity", 30, nullptr);
  PubData::addCell(row.get(), "1", 0, "r1");
  PubData::addCell(row.get(), "pub.DomainName", 0, "it's");
  PubData::addCell(row.get(), "resource/nature", 2, nullptr);
  std::string mode1, mode0;
  // Mode 1 puts free texts in quotes and doubles a quote inside them, so it's becomes 'it''s';
  // mode 0 writes them as they are. Values looked up in a table, such as WARNING for 30 or
  // Floating for 2, have no quotes in either mode. Seven entries are asked for and five cells are
  // set, so absent cells add nothing.
  PubData::addAttributes(EVENT_BASE_ATTR_TABLE, 7, row.get(), &mode1, 1);
  PubData::addAttributes(EVENT_BASE_ATTR_TABLE, 7, row.get(), &mode0, 0);
  const std::string head = std::string(EVENT_CATEGORY[1].string) + ";severity=WARNING";
  EXPECT_EQ(mode1, head + ";zr_resource_name='r1';zr_resource_type=Floating;zr_domain_name='it''s'");
  EXPECT_EQ(mode0, head + ";zr_resource_name=r1;zr_resource_type=Floating;zr_domain_name=it's");
  // Entries without a string table print the number itself. The second attribute has no cell, so
  // not even its ";x=" is written.
  const EventAttr integer[] = {{ATTR_GROUP_PRIORITY, ";prio=", nullptr, 0}, {ATTR_CONFIG_ACTION, ";x=", nullptr, 0}};
  PubData::addCell(row.get(), "group/priority/toStart", 5, nullptr);
  std::string numbers;
  PubData::addAttributes(integer, 2, row.get(), &numbers, 1);
  EXPECT_EQ(numbers, ";prio=5");
}

}  // namespace
