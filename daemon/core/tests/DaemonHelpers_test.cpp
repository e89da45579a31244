// die, the memory dump and the counted allocations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "daemon/core/TOLVA.h"
#include "daemon/support/Die.h"
#include "daemon/support/MemoryHelpers.h"

// EXPECT_DEATH runs the statement in a child process and passes when that child dies by a signal
// or exits with a nonzero status. The empty pattern accepts any error output, so just the ending
// counts. Code 0 is tried beside 3 because it must not turn into a successful exit.
TEST(DieDeathTest, EndsAbnormallySoThatThePlatformRestartsTheDaemon) {
  EXPECT_DEATH(die(3, __LINE__, __FILE__), "");
  EXPECT_DEATH(die(0, __LINE__, __FILE__), "");
}

TEST(DieDeathTest, AJoinedDaemonWithoutProviderStillEnds) {
  EXPECT_DEATH(
      {
        TOLVA tolva;
        tolva.role().setJoined(true);
        gpTOLVA = &tolva;
        die(5, __LINE__, __FILE__);
      },
      "");
}

TEST(DumpMem, SixteenBytesPerLineWithPrintableCharacters) {
  const char data[] = "ABCDEFGHIJKLMNOPqr\x01";
  // Length 19 leaves out the terminating null: 16 characters fill the first line and q, r and 0x01
  // start the second.
  std::string text = dumpMemText(data, 19);
  size_t firstEnd = text.find('\n');
  ASSERT_NE(firstEnd, std::string::npos);
  std::string first = text.substr(0, firstEnd);
  std::string second = text.substr(firstEnd + 1);
  EXPECT_NE(first.find(" 41424344 45464748 494A4B4C 4D4E4F50 |ABCDEFGHIJKLMNOP|"), std::string::npos) << first;
  EXPECT_NE(second.find(" 717201"), std::string::npos) << second;
  EXPECT_NE(second.find("|qr.|"), std::string::npos) << second;
  // Positions past the end are blank: four groups are always printed.
  EXPECT_NE(second.find("717201   "), std::string::npos) << second;
}

TEST(DumpMem, LongDumpsAreCutAt511Characters) {
  std::string data(4096, 'x');
  EXPECT_EQ(dumpMemText(data.data(), static_cast<int>(data.size())).size(), 511u);
}

TEST(NimComm, CountsBlocksOut) {
  // The counter is global and may not be zero here, so the test compares against its starting
  // value.
  int before = memchunks;
  void *block = nullptr;
  EXPECT_EQ(nim_comm_malloc(&block, 32, "test"), block);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(memchunks, before + 1);
  nim_comm_free(static_cast<char *>(block));
  EXPECT_EQ(memchunks, before);
}
