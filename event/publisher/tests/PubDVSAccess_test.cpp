// Event rows read from event vectors as the engine writes them, in both byte orders.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "event/publisher/PubDVSAccess.h"
#include "event/publisher/testing/EventVectors.h"

namespace {

using pub_testing::EventRow;

// The first row mixes parameters named by a qualifier with parameters named by their type, and has
// one name that no attribute matches. With domain, family and type it fills 3 + 3 = 6 cells; the
// second row fills 3 + 1 = 4.
std::vector<EventRow> sampleRows() {
  return {{2, 1,
           {{4, "status/observed", 512, ""},
            {0x10011, "", 0, "bind/DependsOn"},
            {4, "unknown/name", 3, "x"},
            {1, "", 0, "res1/Fixed/VEK.Test/node1"}}},
          {1, 1, {{1, "", 0, "grp/ResGroup/VEK.Group"}}}};
}

// The parameter is the otherByteOrder argument of eventVector.
class PubDVSAccessTest : public ::testing::TestWithParam<bool> {};

TEST_P(PubDVSAccessTest, RowsCarryTheDomainFixedColumnsAndParameters) {
  std::vector<unsigned char> vector = pub_testing::eventVector("Domäne", sampleRows(), GetParam());
  // The size is read from the vector itself, so it must agree with the number of bytes built.
  EXPECT_EQ(PubDVSAccess::getDVSSize(vector.data()), vector.size());
  PubDVSAccess access;
  ASSERT_EQ(access.createDVSAccess(vector.data()), 0);
  ASSERT_EQ(access.getNumberTables(), 2);
  EXPECT_EQ(access.getNumberRows(0), 2);
  // 66 is the full attribute table, so each known attribute has a slot.
  PubData::DVS_Table_Row *row = PubData::createDVSTableRow(66);
  access.getDVSTableRow(row, 0, 0);
  EXPECT_STREQ(PubData::getDVSTableRowStrVal(row, ATTR_DOMAIN_NAME), "Domäne");
  EXPECT_EQ(PubData::getDVSTableRowIntVal(row, ATTR_EVENT_FAMILY), 2);
  EXPECT_EQ(PubData::getDVSTableRowIntVal(row, ATTR_EVENT_TYPE), 1);
  EXPECT_EQ(PubData::getDVSTableRowIntVal(row, ATTR_STATUS_OBSERVED), 512);
  EXPECT_STREQ(PubData::getDVSTableRowStrVal(row, ATTR_RELATIONSHIP_NAME), "bind/DependsOn");
  EXPECT_STREQ(PubData::getDVSTableRowStrVal(row, ATTR_RESOURCE_NAME), "res1/Fixed/VEK.Test/node1");
  EXPECT_EQ(row->filled, 6);  // the unknown name is dropped

  // The row is emptied before each read, so that the filled count belongs to that read alone.
  PubData::resetDVSTableRow(row);
  access.getDVSTableRow(row, 0, 2);  // past the end: the domain name alone
  EXPECT_EQ(row->filled, 1);
  EXPECT_STREQ(PubData::getDVSTableRowStrVal(row, ATTR_DOMAIN_NAME), "Domäne");

  // Row 0 is read after row 1 and must still come out whole: a read may not depend on which row
  // was read before.
  for (int r : {1, 0, 1}) {  // out of order too
    PubData::resetDVSTableRow(row);
    access.getDVSTableRow(row, 0, r);
    EXPECT_EQ(PubData::getDVSTableRowIntVal(row, ATTR_EVENT_FAMILY), r == 0 ? 2 : 1) << r;
    EXPECT_EQ(row->filled, r == 0 ? 6 : 4) << r;
  }

  PubData::resetDVSTableRow(row);
  // Table 1 holds the subscriptions. Its row has no family column, and an absent cell reads as -1.
  access.getDVSTableRow(row, 1, 0);  // a subscription row has no family
  EXPECT_EQ(PubData::getDVSTableRowIntVal(row, ATTR_EVENT_FAMILY), -1);
  PubData::deleteDVSTableRow(row);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, PubDVSAccessTest, ::testing::Bool());

TEST(PubDVSAccess, VectorsThatAreNotOneAreRefused) {
  std::vector<unsigned char> vector = pub_testing::eventVector("D", sampleRows());
  std::vector<unsigned char> broken = vector;
  // One flipped bit changes the exclusive-or over the words, so the check word no longer fits.
  broken[20] ^= 1;
  PubDVSAccess access;
  EXPECT_EQ(access.createDVSAccess(broken.data()), 1);
  EXPECT_EQ(access.getNumberTables(), 0);
  // Four words: the encoding mark, 7, the total length of 16 bytes, and the check word as the
  // exclusive-or of the other three. The check word fits, but there are no tables behind it, so
  // the vector is refused all the same.
  std::vector<uint32_t> wellFormedButEmpty{0x12345678, 7, 16, 0};
  wellFormedButEmpty[3] = wellFormedButEmpty[0] ^ wellFormedButEmpty[1] ^ wellFormedButEmpty[2];
  EXPECT_EQ(access.createDVSAccess(wellFormedButEmpty.data()), 1);
  // The third word claims 64 MiB and 4 bytes while only 16 bytes exist. The refusal has to come
  // from the length alone, before anything is read over that range.
  std::vector<uint32_t> tooLong{0x12345678, 0, (64u << 20) + 4, 0};
  EXPECT_EQ(access.createDVSAccess(tooLong.data()), 1);
}

TEST(PubDVSAccess, BinaryFilesLoadWhole) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("pubdvs_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::vector<unsigned char> vector = pub_testing::eventVector("D", sampleRows(), true);
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before it is loaded.
  std::ofstream((dir / "whole").string(), std::ios::binary).write(reinterpret_cast<const char *>(vector.data()),
                                                                  static_cast<std::streamsize>(vector.size()));
  // The header still announces the whole vector, so 40 bytes are too few; the 3 bytes of "tiny" do
  // not even make up one word.
  std::ofstream((dir / "cut").string(), std::ios::binary).write(reinterpret_cast<const char *>(vector.data()), 40);
  std::ofstream((dir / "tiny").string(), std::ios::binary).write("abc", 3);
  size_t size = 0;
  char *whole = PubDVSAccess::loadDVSBinary((dir / "whole").c_str(), &size);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(size, vector.size());
  EXPECT_EQ(std::memcmp(whole, vector.data(), size), 0);
  // The loaded buffer belongs to the caller and goes back through deleteDVSBinary, which also
  // accepts the null pointer of a failed load.
  PubDVSAccess::deleteDVSBinary(whole);
  EXPECT_EQ(PubDVSAccess::loadDVSBinary((dir / "cut").c_str(), &size), nullptr);
  EXPECT_EQ(PubDVSAccess::loadDVSBinary((dir / "tiny").c_str(), &size), nullptr);
  EXPECT_EQ(PubDVSAccess::loadDVSBinary((dir / "absent").c_str(), &size), nullptr);
  PubDVSAccess::deleteDVSBinary(nullptr);
  std::filesystem::remove_all(dir);
}

}  // namespace
