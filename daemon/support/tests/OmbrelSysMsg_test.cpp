// System-log entries: packing of typed detail values, the bound of the detail buffer and
// logging switched off.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/OmbrelSysMsg.h"

namespace {

// Collects entries in memory through a writer that captures this fixture. TearDown therefore has
// to replace the writer before the fixture goes away, and it switches the global logging flag off
// again for the tests that follow.
class SysMsgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    doSysMsgLogging = true;
    setSysMsgWriter([this](const SysMsgEntry &entry) { entries.push_back(entry); });
  }
  void TearDown() override {
    setSysMsgWriter({});
    doSysMsgLogging = false;
  }
  std::vector<SysMsgEntry> entries;
};

}  // namespace

// Values are packed back to back without padding: the path's 13 characters and its zero take bytes
// 0 to 13, the integer bytes 14 to 17, and the double follows at 18 as text with six decimals.
TEST_F(SysMsgTest, PacksTheValuesInOrder) {
  log_sysmsg2(21, __FILE__, __LINE__, "1", 1, SYSMSG_STRING, "/etc/pub.conf", SYSMSG_INT, 7, SYSMSG_DOUBLE, 1.5,
              SYSMSG_END);
  ASSERT_EQ(entries.size(), 1u);
  const std::string &detail = entries[0].detail;
  ASSERT_EQ(detail.size(), SYSMSG_DETAIL_SIZE);
  EXPECT_STREQ(detail.data(), "/etc/pub.conf");
  int32_t number = 0;
  // Offset 14 is not aligned for an int32_t, so the bytes are copied out rather than read through
  // a cast pointer.
  std::memcpy(&number, detail.data() + 14, sizeof number);
  EXPECT_EQ(number, 7);
  EXPECT_STREQ(detail.data() + 18, "1.500000");
  EXPECT_EQ(entries[0].index, 21);
  EXPECT_NE(entries[0].text.find("Publisher configuration file name: "), std::string::npos) << entries[0].text;
}

// Sixteen pairs of type code 0 and a number are passed. The fifteenth ends up at byte 14 * 4 = 56;
// the sixteenth would be at 60, where the buffer is still zero.
TEST_F(SysMsgTest, PacksAtMostFifteenValues) {
  log_sysmsg2(3, __FILE__, __LINE__, "1", 1, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 9, 0, 10, 0, 11, 0,
              12, 0, 13, 0, 14, 0, 15, 0, 16, SYSMSG_END);
  ASSERT_EQ(entries.size(), 1u);
  const std::string &detail = entries[0].detail;
  int32_t last = -1, after = -1;
  std::memcpy(&last, detail.data() + 14 * 4, 4);
  std::memcpy(&after, detail.data() + 15 * 4, 4);
  EXPECT_EQ(last, 15);
  EXPECT_EQ(after, 0);
}

// The integer takes bytes 0 to 3 and the text starts at 4, which leaves SYSMSG_DETAIL_SIZE - 4
// bytes. One of them is the terminating zero, hence the length of SYSMSG_DETAIL_SIZE - 5. The
// buffer is then full and "next" adds nothing.
TEST_F(SysMsgTest, TextLongerThanTheBufferIsCutWithItsTerminatingZero) {
  std::string longText(3000, 'x');
  log_sysmsg2(27, __FILE__, __LINE__, "1", 1, SYSMSG_INT, 1, SYSMSG_STRING, longText.c_str(), SYSMSG_STRING, "next",
              SYSMSG_END);
  ASSERT_EQ(entries.size(), 1u);
  const std::string &detail = entries[0].detail;
  ASSERT_EQ(detail.size(), SYSMSG_DETAIL_SIZE);
  EXPECT_EQ(detail.back(), '\0');
  EXPECT_EQ(std::strlen(detail.data() + 4), SYSMSG_DETAIL_SIZE - 5);
}

// The valid integer ahead of code 9 is not written either: one unknown code drops the whole entry.
TEST_F(SysMsgTest, UnknownTypeCodeWritesNothing) {
  log_sysmsg2(3, __FILE__, __LINE__, "1", 1, SYSMSG_INT, 1, 9, 5, SYSMSG_END);
  EXPECT_TRUE(entries.empty());
}

TEST_F(SysMsgTest, NothingIsWrittenWithLoggingOff) {
  doSysMsgLogging = false;
  log_sysmsg(0, __FILE__, __LINE__, "1", 2, nullptr, 0, nullptr);
  log_sysmsg2(3, __FILE__, __LINE__, "1", 1, SYSMSG_INT, 1, SYSMSG_END);
  log_message(0, __FILE__, __LINE__, "1", 1, nullptr, 0, nullptr, "text %d", 1);
  EXPECT_TRUE(entries.empty());
}

// log_sysmsg takes the detail as raw bytes, an address and a size, instead of typed pairs.
TEST_F(SysMsgTest, TemplateTextWithANumberDetail) {
  int32_t status = 0;
  log_sysmsg(11, __FILE__, __LINE__, "1", 1, &status, sizeof status, nullptr);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_NE(entries[0].text.find("VEK.Ombrel daemon stopped by SRC command"), std::string::npos);
  EXPECT_NE(entries[0].text.find("Error id "), std::string::npos);
  EXPECT_EQ(entries[0].kind, 1);
}

TEST(SysMsgTemplates, TableHoldsTheTwentyEightTemplates) {
  EXPECT_STREQ(fc_errtbl_Ombrel[0].label, "OMBREL_INFO_0_ST");
  EXPECT_STREQ(fc_errtbl_Ombrel[14].description, "VEK.Ombrel group has been dissolved .");
  EXPECT_EQ(fc_errtbl_Ombrel[7].detail_count, 2u);
  EXPECT_STREQ(fc_errtbl_Ombrel[27].label, "OMBREL_3174_506_ER");
  EXPECT_EQ(fc_errtbl_Ombrel[27].details[0].length, 80u);
  EXPECT_EQ(fc_errtbl_Ombrel[27].details[0].kind, static_cast<uint32_t>(FC_DETAIL_TEXT));
}
