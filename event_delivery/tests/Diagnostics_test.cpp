// Diagnostics: which messages reach which log file, the line format and the hex dump.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string>

#include "event_delivery/lib/Diagnostics.h"
#include "event_delivery/lib/Memory.h"
#include "event_delivery/tests/EdHome.h"
#include "platform/base/VirtualClock.h"

namespace {

// Runs the logging functions against a real configuration file below a temporary root and reads
// the log files back as text. The functions take no handle, so their settings belong to the
// process, and each fixture test loads its own through configure before it checks anything. The
// log directory is made first, then messages are sent, and the result is judged by line counts or
// exact text. The hex dump is tested without the fixture, as it returns a string.
class Diagnostics : public EdHome {
 protected:
  // The base class comes first because it makes the root that the paths need. The zone is fixed so
  // that the time stamp expected in LineFormatWritesTextsAsData is the same on every machine.
  void SetUp() override {
    EdHome::SetUp();
    setenv("TZ", "UTC", 1);
    tzset();
  }
  // Reads the configuration text and writes one message per level for each module.
  void configure(const std::string &text) {
    write("/etc/diag.conf", text);
    EdDiag_init("mok_ed", "/etc/diag.conf", 0);
    EdDiag_reinit(0);
  }
  // Sends one message per level, so a log's line count tells how far its level reaches: error
  // gives 1, warning 2, trace1 4.
  void emitAll(const char *module) {
    for (int level = ED_ERR; level <= ED_TR2; ++level)
      EdDiag_msg(level, module, "", "src/x.cpp", level, "level %d", level);
  }
  // A missing file reads as empty text and counts as 0, so an expected 0 also holds when the log
  // was never made.
  int lines(const std::string &path) {
    std::string text = read(path);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }
};

TEST_F(Diagnostics, EntriesReceiveTheirModuleUpToTheirLevel) {
  // The lower of Highest_level and the entry's own level decides: a trace2 entry under warning
  // gets 2 lines. An unknown level word acts like warning, and an entry without a path also keeps
  // the entries after it from being read.
  struct Case {
    const char *name;
    std::string config;
    const char *module;
    std::string log;
    int expected;
  } cases[] = {
      {"trace1 entry", "Highest_level trace2\nmok_ed ed_tc trace1 /var/log/tc.log\n", "ed_tc", "/var/log/tc.log", 4},
      {"other module", "Highest_level trace2\nmok_ed ed_tc trace1 /var/log/tc.log\n", "ed_cache", "/var/log/tc.log", 0},
      {"highest level caps", "Highest_level warning\nmok_ed ed_tc trace2 /var/log/tc.log\n", "ed_tc", "/var/log/tc.log", 2},
      {"missing path ends reading", "Highest_level trace2\nmok_ed ed_tc trace1\nmok_ed ed_cache trace2 /var/log/c.log\n",
       "ed_cache", "/var/log/c.log", 0},
      {"program case", "HIGHEST_LEVEL trace2\nMOK_ED ed_tc error /var/log/tc.log\n", "ed_tc", "/var/log/tc.log", 1},
      {"unknown level word", "Highest_level trace2\nmok_ed ed_tc verbose /var/log/tc.log\n", "ed_tc", "/var/log/tc.log", 2},
  };
  for (const Case &c : cases) {
    // Cases share /var/log/tc.log; the 4 lines of the first would otherwise be counted in the
    // second, which expects 0.
    std::filesystem::remove_all(at("/var/log"));
    std::filesystem::create_directories(at("/var/log"));
    configure(c.config);
    emitAll(c.module);
    EXPECT_EQ(lines(c.log), c.expected) << c.name;
  }
}

// Two entries for one module do not share its messages: even the error and the warning, which the
// first entry's level admits, go to the trace1 file alone.
TEST_F(Diagnostics, TheHighestEntryOfAModuleReceivesItsMessages) {
  std::filesystem::create_directories(at("/var/log"));
  configure("Highest_level trace2\nmok_ed ed_tc warning /var/log/low.log\nmok_ed ed_tc trace1 /var/log/high.log\n");
  emitAll("ed_tc");
  EXPECT_EQ(lines("/var/log/high.log"), 4);
  EXPECT_EQ(lines("/var/log/low.log"), 0);
}

TEST_F(Diagnostics, LineFormatWritesTextsAsData) {
  std::filesystem::create_directories(at("/var/log"));
  configure("Highest_level trace2\nmok_ed ed_tc trace2 /var/log/tc.log\n");
  // This is midnight UTC on the first of January; the 123456 microseconds become the fraction of
  // the stamp.
  dorv_base::VirtualClock clock(dorv_base::Clock::TimePoint(std::chrono::seconds(1798761600) +
                                                            std::chrono::microseconds(123456)));
  dorv_base::setProcessClock(&clock);
  // The percent signs in the identifier and the file name must come out unchanged; the format
  // alone is expanded. The file name also loses its directory.
  EdDiag_msg(ED_TR0, "ed_tc", "100% %s %n", "/src/%d.cpp", 7, "rate %d%%", 50);
  // The clock is a local object, so it must not stay installed after this test.
  dorv_base::setProcessClock(nullptr);
  EXPECT_EQ(read("/var/log/tc.log"),
            "Jan  1 00:00:00.123456 mok_ed[" + std::to_string(getpid()) + "] TR0 %d.cpp:7:100% %s %n rate 50%\n");
}

// The limit of 1024 bytes includes the newline, which survives the cut, so the next message still
// starts on its own line.
TEST_F(Diagnostics, LongLinesAreCut) {
  std::filesystem::create_directories(at("/var/log"));
  configure("Highest_level trace2\nmok_ed ed_tc trace2 /var/log/tc.log\n");
  EdDiag_msg(ED_ERR, "ed_tc", "", "f.cpp", 1, "%s", std::string(3000, 'x').c_str());
  std::string text = read("/var/log/tc.log");
  EXPECT_EQ(text.size(), 1024u);
  EXPECT_EQ(text.back(), '\n');
}

// Emptying takes both an argument of 1 and a configuration that does not switch it off; without
// the keyword it is on.
TEST_F(Diagnostics, TruncationEmptiesTheLogsWhenAskedFor) {
  std::filesystem::create_directories(at("/var/log"));
  const std::string config = "mok_ed ed_tc trace2 /var/log/tc.log\n";
  write("/var/log/tc.log", "old\n");
  configure("Truncate_on_restart false\n" + config);
  write("/etc/diag.conf", "Truncate_on_restart false\n" + config);
  EdDiag_reinit(1);
  EXPECT_EQ(read("/var/log/tc.log"), "old\n");
  write("/etc/diag.conf", config);
  EdDiag_reinit(0);
  EXPECT_EQ(read("/var/log/tc.log"), "old\n");
  EdDiag_reinit(1);
  EXPECT_EQ(read("/var/log/tc.log"), "");
}

TEST_F(Diagnostics, SignalHasTheConfigurationReadBeforeTheNextMessage) {
  std::filesystem::create_directories(at("/var/log"));
  configure("Highest_level trace2\n");
  EdDiag_sig(SIGUSR2);  // installing it reads the configuration again too
  // Uses up the reading that the installation asked for while the file still has no entry.
  // Otherwise "before" could already be logged by the new entry and the count would be 2.
  EdDiag_msg(ED_ERR, "ed_tc", "", "f.cpp", 1, "installed");
  write("/etc/diag.conf", "Highest_level trace2\nmok_ed ed_tc trace2 /var/log/tc.log\n");
  EdDiag_msg(ED_ERR, "ed_tc", "", "f.cpp", 1, "before");
  raise(SIGUSR2);
  EdDiag_msg(ED_ERR, "ed_tc", "", "f.cpp", 1, "after");
  signal(SIGUSR2, SIG_DFL);
  EXPECT_EQ(lines("/var/log/tc.log"), 1);
  EXPECT_NE(read("/var/log/tc.log").find("after"), std::string::npos);
}

TEST_F(Diagnostics, MissingConfigurationKeepsTheSettings) {
  std::filesystem::create_directories(at("/var/log"));
  configure("Highest_level trace2\nmok_ed ed_tc trace2 /var/log/tc.log\n");
  std::filesystem::remove(at("/etc/diag.conf"));
  EXPECT_EQ(EdDiag_reinit(0), -1);
  EXPECT_EQ(EdDiag_trace_this_level(ED_TR2, "ed_tc"), 1);
  // The path comes back as configured, without the node root in front.
  EXPECT_STREQ(EdDiag_logs(ED_TR2, "ed_tc"), "/var/log/tc.log");
}

TEST(HexDump, ShowsBytesInColumnsAndCharacters) {
  char *text = hexDump_str("AB\n", 3, 20);
  std::string header = "      ";
  for (int i = 1; i <= 20; ++i) header += (i < 10 ? "0" : "") + std::to_string(i) + " ";
  // Bytes below 16 are padded with a blank, not a zero. The 17 unused columns take three blanks
  // each, which keeps the character column aligned.
  EXPECT_EQ(std::string(text), "Dumping [3] bytes.\n" + header + "\n00000 41 42  a " + std::string(17 * 3, ' ') +
                                   " | AB.\n");
  doFree(text);
}

}  // namespace
