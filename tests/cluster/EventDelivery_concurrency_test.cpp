// Event delivery to the test event console as processes: a sending process with a file cache
// loses nothing when the console restarts in order, loses only what a killed console had not
// read, hands its cache to a new process with the same configuration, fails over between two
// consoles and back, and follows a host name whose address changes.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "event_delivery/testing/ConsoleProcess.h"

namespace {

using namespace std::chrono;
using event_testing::ChildProcess;
using event_testing::ConsoleProcess;

// Gives each test a directory of its own for the consoles' files, the sender's configuration and
// its cache. A test starts its console first, because the configuration needs the port. The
// processes are locals of the test body and so are gone before TearDown removes the directory.
class EventScenario : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ed_scenario_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Port 0 passes no --port, and the caller then asks the console for its port. The name becomes
  // its directory, which keeps two consoles apart. A failed start is recorded as a test failure,
  // yet the process is still returned.
  std::unique_ptr<ConsoleProcess> console(const std::string &name, unsigned short port = 0) {
    std::filesystem::create_directories(dir_ + "/" + name);
    auto process = std::make_unique<ConsoleProcess>(TEST_EVENT_CONSOLE, dir_ + "/" + name,
                                                    port ? std::vector<std::string>{"--port", std::to_string(port)}
                                                         : std::vector<std::string>{});
    EXPECT_TRUE(process->start()) << name;
    return process;
  }
  // A sender's configuration: a socket transport over the channels "host:port", a file cache.
  std::string config(const std::vector<std::string> &destinations, const std::string &extra) {
    // The channels' own lines are gathered apart, because the list of ids has to be complete
    // first. Two destinations on ports 5000 and 6000 give "tChannels=c0,c1", followed by
    // c0ServerLocation, c0Port=5000 and the same pair for c1.
    std::string text = "TransportList=t\ntType=SOCKET\ntChannels=", channels;
    for (size_t i = 0; i < destinations.size(); ++i) {
      const std::string id = "c" + std::to_string(i), &to = destinations[i];
      text += (i ? "," : "") + id;
      channels += id + "ServerLocation=" + to.substr(0, to.find(':')) + "\n" + id + "Port=" + to.substr(to.find(':') + 1) +
                  "\n";
    }
    // There is one file and one cache path per test, so senders started from this path share a
    // cache, and a second call replaces the configuration.
    const std::string path = dir_ + "/sender.conf";
    std::ofstream(path) << text << "\n"
                        << channels << "BufEvtPath=" << dir_ << "/cache\nBufEvtMaxSize=16384\nRetryInterval=1\n"
                        << extra;
    return path;
  }
  // Starts a sender with the caller's environment entries plus the two it needs here. A count of 0
  // makes one that queues no events of its own.
  std::unique_ptr<ChildProcess> sender(const std::string &configPath, long count, long rate = 0,
                                       std::vector<std::string> environment = {}) {
    environment.push_back(std::string("ORSDIR=") + ED_TEST_ORSDIR);
    environment.push_back("ORS_CODESET=ISO8859-1");
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{TEST_EVENT_SENDER, "--config", configPath, "--count", std::to_string(count), "--rate",
                                 std::to_string(rate)},
        environment);
  }
  static std::string localhost(unsigned short port) { return "127.0.0.1:" + std::to_string(port); }
  // The numbers of events "Numbered;seq=N;END" in arrival order.
  static std::vector<long> numbers(const std::vector<std::string> &events) {
    std::vector<long> out;
    // The number begins four characters after the start of "seq=" and stol stops at the semicolon,
    // so "Numbered;seq=42;END" gives 42. Every event passed in must contain "seq=".
    for (const std::string &event : events) out.push_back(std::stol(event.substr(event.find("seq=") + 4)));
    return out;
  }
  static std::vector<long> upTo(long count) {
    std::vector<long> out;
    for (long n = 0; n < count; ++n) out.push_back(n);
    return out;
  }
  // Waits until the console's latest event is number `last`.
  static bool waitUntilLast(const ConsoleProcess &c, long last) {
    const auto deadline = steady_clock::now() + seconds(60);
    for (;;) {
      const std::vector<std::string> events = c.events();
      // Only the newest event is compared, so `last` should be the sender's final number: an
      // earlier one could come and be followed by others between two looks.
      if (!events.empty() && numbers({events.back()}).front() == last) return true;
      if (steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(milliseconds(5));
    }
  }
  // Ends a sender in order and requires exit status 0, so tests call it only after the awaited
  // events have arrived.
  static void finish(ChildProcess &process) {
    process.signal(SIGTERM);
    EXPECT_EQ(process.wait(), 0);
  }

  std::string dir_;
};

TEST_F(EventScenario, OrderlyConsoleRestartsLoseNothing) {
  constexpr long COUNT = 50000;
  auto c = console("console");
  auto s = sender(config({localhost(c->port())}, "ConnectionMode=CO\n"), COUNT);
  for (size_t restartAt : {size_t(10000), size_t(30000)}) {
    ASSERT_TRUE(c->waitForEvents(restartAt, seconds(60)));
    EXPECT_EQ(c->stop(), 0) << c->summary();
    // The sender's configuration is not written again, so the console has to come back on the port
    // it had.
    ASSERT_TRUE(c->start());
  }
  ASSERT_TRUE(c->waitForEvents(COUNT, seconds(60)));
  finish(*s);
  EXPECT_EQ(c->stop(), 0) << c->summary();
  // Comparing the whole sequence finds a lost, a doubled and a misplaced event alike.
  EXPECT_EQ(numbers(c->events()), upTo(COUNT));
}

// A killed console loses what it had received and not yet read; nothing else is lost or
// doubled, and the order holds.
TEST_F(EventScenario, AbruptKillLosesOnlyWhatTheConsoleHadNotRead) {
  constexpr long COUNT = 20000;
  auto c = console("console");
  auto s = sender(config({localhost(c->port())}, "ConnectionMode=CO\n"), COUNT);
  ASSERT_TRUE(c->waitForEvents(5000, seconds(60)));
  c->kill();
  // Counted between the kill and the new start, when no line can be added. It serves below as the
  // index of the first event after the restart, which takes one line for each event.
  const size_t beforeRestart = c->lines().size();
  ASSERT_TRUE(c->start());
  ASSERT_TRUE(c->waitForEvents(1, seconds(30)));
  ASSERT_TRUE(waitUntilLast(*c, COUNT - 1));
  finish(*s);
  c->stop();
  const std::vector<long> got = numbers(c->events());
  // Without an event after the restart, the index read next would lie past the end.
  ASSERT_GT(got.size(), beforeRestart);
  const long resumedAt = got[beforeRestart];
  // The size of the gap depends on timing, so the point of resumption is taken from the result. If
  // 5200 events ending with number 5199 came before the kill and 5230 is the next, the expected
  // list is 0 to 5199 and then 5230 to 19999, and 30 are reported lost.
  std::vector<long> expected = upTo(beforeRestart ? got[beforeRestart - 1] + 1 : 0);
  for (long n = resumedAt; n < COUNT; ++n) expected.push_back(n);
  EXPECT_EQ(got, expected);
  printf("abrupt kill: %ld events lost, received by the killed console and not read\n",
         resumedAt - (beforeRestart ? got[beforeRestart - 1] + 1 : 0));
}

TEST_F(EventScenario, ANewSenderDeliversTheCacheOfAKilledOne) {
  constexpr long COUNT = 2000;
  unsigned short port;
  {
    // A console is started only to learn a free port and is stopped again, so that nothing listens
    // there while the first sender fills its cache.
    auto probe = console("probe");
    port = probe->port();
    probe->stop();
  }
  const std::string path = config({localhost(port)}, "ConnectionMode=CO\n");
  auto first = sender(path, COUNT);
  // All events must be queued before the kill, or the comparison with the full count could not
  // hold. Waiting for the killed process afterwards makes sure it has let go of the cache before
  // the second sender starts.
  ASSERT_TRUE(first->waitForLine("queued " + std::to_string(COUNT), seconds(60)));
  first->signal(SIGKILL);
  first->wait();
  // This sender queues nothing itself, so whatever reaches the console comes from the cache left
  // behind.
  auto second = sender(path, 0);
  auto c = console("console", port);
  ASSERT_TRUE(c->waitForEvents(COUNT, seconds(60)));
  finish(*second);
  c->stop();
  EXPECT_EQ(numbers(c->events()), upTo(COUNT));
}

TEST_F(EventScenario, FailoverBetweenTwoConsolesAndBack) {
  constexpr long COUNT = 3000;
  auto a = console("a"), b = console("b");
  // Console a is the first channel and b the second. The rate spreads the sending out, so that
  // events are still to come when a stops and when it returns.
  auto s = sender(config({localhost(a->port()), localhost(b->port())}, "ConnectionMode=CO\n"), COUNT, 500);
  ASSERT_TRUE(a->waitForEvents(300, seconds(30)));
  EXPECT_EQ(a->stop(), 0);
  ASSERT_TRUE(b->waitForEvents(300, seconds(30)));
  ASSERT_TRUE(a->start());
  // The final event must arrive at a, which shows that the sender went back to it.
  ASSERT_TRUE(waitUntilLast(*a, COUNT - 1));
  finish(*s);
  a->stop();
  b->stop();
  const std::vector<long> first = numbers(a->events()), middle = numbers(b->events());
  ASSERT_FALSE(middle.empty());
  std::vector<long> all;
  // Rebuilds the order of sending from a's events before b's first, then all of b's, then a's
  // after b's last. With 0 to 399 and 1200 to 2999 at a and 400 to 1199 at b, the result is 0 to
  // 2999.
  for (long n : first)
    if (n < middle.front()) all.push_back(n);
  all.insert(all.end(), middle.begin(), middle.end());
  for (long n : first)
    if (n > middle.back()) all.push_back(n);
  EXPECT_EQ(all, upTo(COUNT));
  // The loops above skip an event of a that falls within b's range, so a double delivery shows
  // only here, as a sum above 3000.
  EXPECT_EQ(first.size() + middle.size(), size_t(COUNT));
}

// The sender resolves a host name again when a connect to it fails, and follows the new
// address (host names come from a hosts file through the NSS wrapper).
TEST_F(EventScenario, ReResolvesAHostNameWhoseAddressChanged) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the NSS wrapper cannot be preloaded into a thread-sanitized program";
#else
  const std::string library = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so";
  if (access(library.c_str(), R_OK) != 0) GTEST_SKIP() << "libnss_wrapper is not installed";
  const std::string hosts = dir_ + "/hosts";
  // The new file is written beside the old one and renamed over it, so a lookup never meets a
  // half-written hosts file.
  auto pointTo = [&](const std::string &address) {
    std::ofstream(hosts + ".new") << address << " evhost\n";
    std::filesystem::rename(hosts + ".new", hosts);
  };
  pointTo("127.0.0.2");
  auto c = console("console");
  // Only the sender gets the wrapper; the test and the console keep the system's own name lookup.
  std::vector<std::string> environment = {"LD_PRELOAD=" + library, "NSS_WRAPPER_HOSTS=" + hosts};
#if defined(__SANITIZE_ADDRESS__)
  // The address sanitizer insists on being the first library loaded, which a preloaded wrapper
  // prevents, so that check is turned off.
  environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  environment.push_back("NSS_WRAPPER_DISABLE_DEEPBIND=1");
#endif
  auto s = sender(config({"evhost:" + std::to_string(c->port())}, ""), 10, 0, environment);
  ASSERT_TRUE(s->waitForLine("queued 10", seconds(30)));
  EXPECT_EQ(c->lines().size(), 0u);  // nothing listens on 127.0.0.2
  pointTo("127.0.0.1");
  // The configuration still names evhost, so the events can arrive only if the sender looks the
  // name up again.
  ASSERT_TRUE(c->waitForEvents(10, seconds(30)));
  finish(*s);
  c->stop();
  EXPECT_EQ(numbers(c->events()), upTo(10));
#endif
}

}  // namespace
