// The event-console module against a stand-in for extpublisher: events as texts ended by
// 0x01, the started program's environment and descriptors, new starts after it ended and
// their limit, a program that does not read (its events left out whole), and the bounds of
// the end.
#include "event/plugins/console/ConsolePublisher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "event/plugins/console/ConsoleEventText.h"

namespace {

namespace fs = std::filesystem;
using console_publisher::ConsolePublisher;
using namespace std::chrono_literals;

// A file that does not exist reads as an empty text, which ended() and outputHolds() rely on.
std::string readAll(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Whether the process has ended (a zombie until its parent reaps it), within a bound.
bool ended(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string stat = readAll("/proc/" + std::to_string(pid) + "/stat");
    // The state letter follows the program name in parentheses. The name may itself hold a
    // parenthesis, so the last one is sought: in "42 (a) b) Z 1" the letter two places after it is
    // Z.
    const auto close = stat.rfind(')');
    if (stat.empty() || (close != std::string::npos && stat.substr(close + 2, 1) == "Z")) return true;
    std::this_thread::yield();
  }
  return false;
}

// Gives each test its own row, directory and clock. The clock is the member now_, which stands
// still until a test moves it, so the limit of starts is tested without waiting a minute.
class ConsolePublisherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at the same time apart.
    dir_ = fs::temp_directory_path() / ("consolepub_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    row_ = PubData::createDVSTableRow(66);
    PubData::addCell(row_, "pub.EventCategory", 21, nullptr);
    PubData::addCell(row_, "pub.Severity", 20, nullptr);
    // The apostrophe is there to show the doubling of quotes in the event text.
    PubData::addCell(row_, "1", 0, "VEK.Test:it's");
    PubData::addCell(row_, "status/observed", 512, nullptr);
  }
  void TearDown() override {
    PubData::deleteDVSTableRow(row_);
    fs::remove_all(dir_);
  }
  std::unique_ptr<ConsolePublisher> publisher(const std::string &mode, ConsolePublisher::Timing timing = {}) {
    std::ofstream(dir_ / "adapter.conf") << mode << "\n";
    console_publisher::Launch launch{FAKE_EXTPUBLISHER, (dir_ / "adapter.conf").string(), "Console",
                                     (dir_ / "trace/Console-Publisher.out").string(), "/tables/ors"};
    // The clock captures the fixture, so the publisher must not outlive it.
    return std::make_unique<ConsolePublisher>(launch, [this] { return now_; }, timing);
  }
  std::string output() { return readAll(dir_ / "trace/Console-Publisher.out"); }
  // Waits until the output holds `count` events.
  bool outputHolds(size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string text = output();
      if (static_cast<size_t>(std::count(text.begin(), text.end(), '\x01')) >= count) return true;
      std::this_thread::yield();
    }
    return false;
  }

  fs::path dir_;
  PubData::DVS_Table_Row *row_;
  std::chrono::steady_clock::time_point now_{};
};

TEST_F(ConsolePublisherTest, EventsReachTheProgramStartedForTheFirstOne) {
  auto console = publisher("copy");
  EXPECT_EQ(console->pid(), -1);  // nothing runs before the first event
  ASSERT_EQ(console->publish(row_), 0);
  ASSERT_EQ(console->publish(row_), 0);
  const std::string text = console_publisher::consoleEventText(row_);
  // Attributes whose cells the row lacks appear as Null, NotApplicable or NotExcluded instead of
  // being left out.
  EXPECT_EQ(text, std::string(EVENT_CATEGORY[1].string) +
                      ";severity=HARMLESS;zr_resource_name='VEK.Test:it''s';zr_resource_type=NotApplicable"
                      ";zr_status_desired=Null;zr_status_compound=Null;zr_status_observed=Online"
                      ";zr_status_binding=Null;zr_status_automation=Null;zr_status_startable=Null"
                      ";zr_status_health=NotApplicable;zr_flag_excluded=NotExcluded");
  // The end closes the input and waits for the program, so the output is complete when it is
  // compared.
  console->destroy();
  EXPECT_EQ(output(), text + "\x01" + text + "\x01");

  // The longest text a row can give, every text cell full of quotes, stays below the limit.
  const std::string quotes(1023, '\'');
  // Doubling turns 1023 quotes into 2046 bytes, seven such cells into 14322, which leaves 2062
  // bytes below the limit for everything else.
  for (const char *name : {"pub.Message", "pub.EventReason", "1", "pub.DomainName", "status/common_observed",
                           "status/common_desired", "status/common_operational"})
    PubData::addCell(row_, name, 0, quotes.c_str());
  EXPECT_LT(console_publisher::consoleEventText(row_).size(), ConsolePublisher::MAX_EVENT);
}

TEST_F(ConsolePublisherTest, TheProgramGetsNoTokenNoDescriptorAndTheDaemonsGroup) {
  ::setenv("DORV_HUB_TOKEN", "secret-token", 1);
  ::unsetenv("ORSDIR");
  // Left open across the start on purpose: only the closing of descriptors from 3 up keeps it from
  // the program.
  const int leaked = ::open((dir_ / "leak-marker").c_str(), O_WRONLY | O_CREAT, 0600);  // not close-on-exec
  auto console = publisher("env");
  ASSERT_EQ(console->publish(row_), 0);
  // Waits for the report before the end, whose drain time could otherwise cut it short.
  ASSERT_TRUE(outputHolds(1));
  console->destroy();
  ::close(leaked);
  ::unsetenv("DORV_HUB_TOKEN");
  const std::string shown = output();
  EXPECT_EQ(shown.find("secret-token"), std::string::npos);
  // ORSDIR was removed from the environment above, so the value of the Launch has to be used.
  EXPECT_NE(shown.find("ORSDIR=/tables/ors"), std::string::npos);
  EXPECT_EQ(shown.find("leak-marker"), std::string::npos);
  EXPECT_NE(shown.find("args " + (dir_ / "adapter.conf").string() + " Console"), std::string::npos);
  // The newline keeps a group such as 12 from matching 123.
  EXPECT_NE(shown.find("pgrp " + std::to_string(::getpgrp()) + "\n"), std::string::npos);
}

TEST_F(ConsolePublisherTest, AnEndedProgramIsStartedAgainAtMostThreeTimesAMinute) {
  auto console = publisher("copy");
  pid_t previous = -1;
  for (int start = 1; start <= 3; ++start) {
    ASSERT_EQ(console->publish(row_), 0) << start;
    EXPECT_NE(console->pid(), previous);
    ASSERT_TRUE(outputHolds(static_cast<size_t>(start)));
    previous = console->pid();
    ::kill(previous, SIGKILL);
    // The signal takes effect at some later moment. Without this wait the next publish could find
    // the old process still running and write the event into its pipe, where it would be lost.
    ASSERT_TRUE(ended(previous));
  }
  EXPECT_EQ(console->publish(row_), 1);  // a fourth start within the minute
  // All three starts bear the same time, so at 61 s they drop out of the list together.
  now_ += 61s;
  EXPECT_EQ(console->publish(row_), 0);
  console->destroy();
  // Three events from the killed programs and one from the last: each start appends to the same
  // file.
  EXPECT_TRUE(outputHolds(4));
}

TEST_F(ConsolePublisherTest, EventsAProgramDoesNotReadAreLeftOutAndCounted) {
  // The write wait of 5 ms keeps the test short: even 800 events left out cost about 4 s of
  // waiting.
  auto console = publisher("hang", {5ms, 50ms, 50ms});
  // The long message makes the events fill the pipe sooner.
  PubData::addCell(row_, "pub.Message", 0, std::string(1000, 'm').c_str());
  ASSERT_EQ(console->publish(row_), 0);
  const pid_t pid = console->pid();
  for (int i = 0; i < 800; ++i) ASSERT_EQ(console->publish(row_), 0);  // beyond the pipe's room
  EXPECT_GT(console->notRead(), 0);
  EXPECT_EQ(console->pid(), pid);  // still the same one: a slow reader is not ended
  console->destroy();
}

TEST_F(ConsolePublisherTest, TheEndIsBounded) {
  for (const char *mode : {"copy", "hang", "stubborn", "stopped"}) {
    SCOPED_TRACE(mode);
    // Drain and grace make 400 ms before SIGKILL, far below the 5 s allowed, which leaves margin
    // for a loaded machine.
    auto console = publisher(mode, {1000ms, 200ms, 200ms});
    ASSERT_EQ(console->publish(row_), 0);
    // Taken before destroy(), which sets the publisher's pid back to -1.
    const pid_t pid = console->pid();
    // A stopped process does not act on SIGTERM until it is continued, so this mode needs the
    // SIGKILL.
    if (std::string(mode) == "stopped") ::kill(pid, SIGSTOP);
    const auto began = std::chrono::steady_clock::now();
    console->destroy();
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
    // Signal 0 still succeeds for a zombie, so a failure shows that the process was reaped and not
    // merely ended.
    EXPECT_NE(::kill(pid, 0), 0);  // reaped
  }
}

}  // namespace
