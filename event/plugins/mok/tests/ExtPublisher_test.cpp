// extpublisher as a process: its command line, its trace file, its exit statuses, the end of
// its input and SIGTERM, delivery over the file, console and socket transports, the cache
// across two instances, the ending of a stale orphaned copy, and its exported symbols.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "event/plugins/mok/testing/ExtPublisherProcess.h"
#include "event_delivery/testing/ConsoleProcess.h"
#include "platform/base/testing/NodeRootFixture.h"

namespace {

// The trace of a publisher started without a name argument: MOK then stands where a given name
// would, as in Pub_1.x-Publisher.trace.
constexpr const char *kTrace = "/var/zv/IW/log/mc/VEK.Ombrel/MOK-Publisher.trace";

// Polls every 5 ms. The condition is tested before the deadline, so one that already holds
// succeeds whatever the bound; false means that the time ran out.
bool waitFor(const std::function<bool()> &condition, std::chrono::seconds bound = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

using event_testing::Parent;

std::string event(const char *kind, int n) { return std::string(kind) + ";n=" + std::to_string(n); }

// Builds the publisher's input: stream("A", 2) is A;n=0 and A;n=1, each followed by the byte 0x01.
// The running number makes a lost, doubled or misplaced event show up in a comparison.
std::string stream(const char *kind, int count) {
  std::string bytes;
  for (int n = 0; n < count; ++n) bytes += event(kind, n) + '\x01';
  return bytes;
}

// The events of a file transport's file or of the console's lines, as sent texts.
std::vector<std::string> expected(const char *kind, int count) {
  // Delivery puts ;END behind the text: A;n=0 is sent and A;n=0;END arrives.
  std::vector<std::string> texts;
  for (int n = 0; n < count; ++n) texts.push_back(event(kind, n) + ";END");
  return texts;
}

// In the file an event ends with ;END, a newline and 0x01, six characters in all. For A;n=0 the
// end is found at 5: nine characters are kept, ;END included, and the search goes on at 11. An
// event without its full ending is not returned, so a cut write shows as a missing event.
std::vector<std::string> fileEvents(const std::string &text) {
  std::vector<std::string> events;
  for (size_t start = 0, end; (end = text.find(";END\n\x01", start)) != std::string::npos; start = end + 6)
    events.push_back(text.substr(start, end + 4 - start));
  return events;
}

size_t occurrences(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The environment is set in the test process because the publisher is started with a copy of it.
class ExtPublisher : public NodeRootTest {
 protected:
  void SetUp() override {
    NodeRootTest::SetUp();
    setenv("ORSDIR", ED_TEST_ORSDIR, 1);
    setenv("ORS_CODESET", "ISO8859-1", 1);
    std::filesystem::create_directories(root_ + "/work");
  }
  std::string at(const std::string &path) const { return root_ + path; }
  void configure(const std::string &text, const std::string &path = "/etc/Ostrel/mok/adapter.conf") const {
    std::filesystem::create_directories(std::filesystem::path(at(path)).parent_path());
    std::ofstream(at(path)) << text;
  }
  // Returns as soon as the process is forked, so the configuration must be written before, and a
  // test that needs the publisher ready has to wait for its trace. Dropping the pointer kills a
  // process that still runs.
  std::unique_ptr<event_testing::ExtPublisherProcess> start(const std::vector<std::string> &arguments,
                                                            Parent parent = Parent::TEST) const {
    return std::make_unique<event_testing::ExtPublisherProcess>(EXTPUBLISHER, arguments, root_ + "/work", parent);
  }
  std::string trace() const { return readNodeFile(kTrace); }
};

const char *const kFileTransport = "TransportList=t\ntType=FILE\ntChannels=c\ncFileName=/var/out/events\n";

// Both refusals end with status 1, but the usage goes to standard output and the bad name to
// standard error. The name becomes part of a file name, so separators and leading dots are
// refused; 65 characters is one more than the longest name accepted in the next test.
TEST_F(ExtPublisher, CommandLines) {
  auto usage = start({});
  usage->closeInput();
  EXPECT_EQ(usage->wait(), 1);
  EXPECT_EQ(usage->output(),
            "Publisher trace: Event Publisher\n"
            "Publisher trace:  usage: Do not start this program manually.\n"
            "Publisher trace:         This program starts automatically if needed.\n");
  EXPECT_FALSE(std::filesystem::exists(at(kTrace)));
  for (const std::string &name : std::vector<std::string>{"", ".hidden", "../x", "a/b", "a b", std::string(65, 'n')}) {
    auto publisher = start({"/etc/Ostrel/mok/adapter.conf", name});
    EXPECT_EQ(publisher->wait(), 1) << name;
    EXPECT_EQ(publisher->errors(), "invalid publisher name\n") << name;
  }
  // Not even the folder exists, so the names were refused before a trace was opened.
  EXPECT_FALSE(std::filesystem::exists(at("/var/zv/IW/log/mc/VEK.Ombrel")));
}

TEST_F(ExtPublisher, OneArgumentAndAStreamThatEndsAtOnce) {
  configure(kFileTransport);
  std::filesystem::create_directories(at("/var/out"));
  auto publisher = start({"/etc/Ostrel/mok/adapter.conf"});
  publisher->closeInput();
  EXPECT_EQ(publisher->wait(), 0);
  const std::string text = trace();
  EXPECT_NE(text.find("External Publisher(start) config file: /etc/Ostrel/mok/adapter.conf"), std::string::npos);
  EXPECT_NE(text.find("PubMOK::init() send handle of MOK"), std::string::npos);
  EXPECT_NE(text.find("External Publisher(end) done."), std::string::npos);
  // A name of 64 characters names its own trace file; a new start begins a fresh one.
  const std::string name(64, 'N');
  for (int run = 0; run < 2; ++run) {
    auto named = start({"/etc/Ostrel/mok/adapter.conf", name});
    named->closeInput();
    EXPECT_EQ(named->wait(), 0);
  }
  const std::string named = readNodeFile("/var/zv/IW/log/mc/VEK.Ombrel/" + name + "-Publisher.trace");
  // Both runs wrote to the same file. Had the second one appended, the start line would be there
  // twice.
  EXPECT_EQ(occurrences(named, "External Publisher(start)"), 1u);
}

// Two runs differ only in whether the error log's folder can be made. The first shows that the
// message is absent in a normal environment, without which finding it in the second would prove
// little. Both end with 0: a missing error log does not stop the publisher.
TEST_F(ExtPublisher, WithoutFirstFailureCaptureTheErrorLogIsOff) {
  configure(std::string(kFileTransport) + "BufferEvents=NO\n");
  std::filesystem::create_directories(at("/var/out"));
  const std::string noCapture = "Publisher trace: No FFDC (First Failure Data Capture) execution environment.\n";
  auto usable = start({"/etc/Ostrel/mok/adapter.conf"});
  usable->closeInput();
  EXPECT_EQ(usable->wait(), 0);
  // Read before the second start, whose output goes to another file.
  EXPECT_EQ(usable->output().find(noCapture), std::string::npos);
  std::filesystem::remove_all(at("/var/zv/log"));
  std::ofstream(at("/var/zv/log")) << "not a directory";  // the error log's folder cannot be made
  auto without = start({"/etc/Ostrel/mok/adapter.conf"});
  without->closeInput();
  EXPECT_EQ(without->wait(), 0);
  EXPECT_NE(without->output().find(noCapture), std::string::npos) << without->output();
}

// Status 3 stands for two failures of PubMOK::init() that only the trace tells apart: a file that
// cannot be read as a configuration, and one that is read but from which no send handle is made.
// UseStateCorrelation=YES brings about the second here.
TEST_F(ExtPublisher, AnUnusableAdapterConfigurationEndsWithThree) {
  auto missing = start({"/etc/none.conf"});
  missing->closeInput();
  EXPECT_EQ(missing->wait(), 3);
  EXPECT_NE(trace().find("the adapter configuration /etc/none.conf cannot be used"), std::string::npos);
  // The writer is not held: the reader returns without reading.
  configure(std::string(kFileTransport) + "BufferEvents=NO\nUseStateCorrelation=YES\n");
  auto unusable = start({"/etc/Ostrel/mok/adapter.conf"});
  // The input is still open at this point, so the process must end by itself; if it waited for the
  // stream's end, wait would give -1 after its bound.
  EXPECT_EQ(unusable->wait(), 3);
  EXPECT_NE(trace().find("no send handle for MOK, mok_errno"), std::string::npos);
}

TEST_F(ExtPublisher, StreamRecordsReachAFileTransportInOrder) {
  configure(std::string(kFileTransport) + "BufferEvents=NO\n");
  std::filesystem::create_directories(at("/var/out"));
  auto publisher = start({"/etc/Ostrel/mok/adapter.conf", "Pub_1.x"});
  const std::string first = stream("A", 500), second = stream("B", 500);
  publisher->write(first);
  // Two bad records between good ones: 16385 bytes is one over the limit, and the other holds a
  // NUL byte. The explicit length 5 is needed because a plain literal would end at the NUL. The B
  // events after them show that splitting goes on.
  publisher->write(std::string(16385, 'L') + '\x01' + std::string("N\0ul\x01", 5));
  // The last text has no separator, so it must be missing from the file and be reported in the
  // trace.
  publisher->write(second + "Unfinished;n=1");
  publisher->closeInput();
  EXPECT_EQ(publisher->wait(), 0);
  std::vector<std::string> all = expected("A", 500), bs = expected("B", 500);
  all.insert(all.end(), bs.begin(), bs.end());
  // The numbers restart at 0 with the B events, so the comparison covers the order across the
  // dropped records too.
  EXPECT_EQ(fileEvents(readNodeFile("/var/out/events")), all);
  const std::string text = readNodeFile("/var/zv/IW/log/mc/VEK.Ombrel/Pub_1.x-Publisher.trace");
  EXPECT_NE(text.find("1 records over 16384 bytes dropped"), std::string::npos);
  EXPECT_NE(text.find("1 records holding a NUL byte dropped"), std::string::npos);
  EXPECT_NE(text.find("the last record had no separator, dropped"), std::string::npos);
}

TEST_F(ExtPublisher, SigtermDeliversEveryQueuedEvent) {
  configure(std::string(kFileTransport) + "BufferEvents=NO\n");
  std::filesystem::create_directories(at("/var/out"));
  auto publisher = start({"/etc/Ostrel/mok/adapter.conf"});
  publisher->write(stream("T", 300));
  // The signal makes the reader leave the stream, so bytes still in the pipe would be lost.
  // Waiting for 300 finished enqueues makes sure that every event is in the queue, which is what
  // must be delivered.
  ASSERT_TRUE(waitFor([&] { return occurrences(trace(), "PubMQ::enqueue(end)") >= 300; }));
  publisher->signal(SIGTERM);  // the input stays open
  // 0 shows that the signal was handled; a process killed by SIGTERM would give 128 + 15 = 143.
  EXPECT_EQ(publisher->wait(), 0);
  EXPECT_EQ(fileEvents(readNodeFile("/var/out/events")), expected("T", 300));
  const std::string text = trace();
  EXPECT_NE(text.find("SIGTERM, the stream is left"), std::string::npos);
  EXPECT_NE(text.find("PubMOK::destroy() handle of MOK destroyed"), std::string::npos);
}

// The transport prints each event in brackets with its ending, as in [C;n=0;END, newline, 0x01].
// The texts are searched for, not compared with the whole output, because standard output can hold
// other lines.
TEST_F(ExtPublisher, TheConsoleTransportWritesToStandardOutput) {
  configure("TransportList=t\ntType=CONSOLE\ntChannels=c\ncName=Out\ncASCII=YES\nBufferEvents=NO\n");
  auto publisher = start({"/etc/Ostrel/mok/adapter.conf"});
  publisher->write(stream("C", 3));
  publisher->closeInput();
  EXPECT_EQ(publisher->wait(), 0);
  const std::string output = publisher->output();
  for (const std::string &text : expected("C", 3))
    EXPECT_NE(output.find("[" + text + "\n\x01]"), std::string::npos) << output;
}

TEST_F(ExtPublisher, EventsReachTheConsoleInOrderInBothConnectionModes) {
  event_testing::ConsoleProcess console(TEST_EVENT_CONSOLE, root_ + "/work");
  ASSERT_TRUE(console.start());
  // One console serves both runs and keeps its events, so the count to wait for is 200 after the
  // first mode and 400 after the second.
  size_t received = 0;
  for (const char *mode : {"ConnectionMode=CO\n", "ConnectionMode=CL\n"}) {
    configure("TransportList=t\ntType=SOCKET\ntChannels=c\ncServerLocation=127.0.0.1\ncPort=" +
              std::to_string(console.port()) + "\ncPortMapper=NO\nBufferEvents=NO\n" + mode);
    auto publisher = start({"/etc/Ostrel/mok/adapter.conf"});
    publisher->write(stream("S", 200));
    publisher->closeInput();
    EXPECT_EQ(publisher->wait(), 0) << mode;
    received += 200;
    // Waiting inside the loop keeps the second run's events from mixing with the first's.
    ASSERT_TRUE(console.waitForEvents(received)) << mode;
  }
  std::vector<std::string> both = expected("S", 200), again = expected("S", 200);
  both.insert(both.end(), again.begin(), again.end());
  EXPECT_EQ(console.events(), both);
}

// The console is started once only to learn a port and is then stopped, so the first instance
// finds nobody listening there. What it accepts has to stay in the cache file for the second.
TEST_F(ExtPublisher, TheCacheOutlivesTheConsoleAndASecondInstanceDeliversIt) {
  event_testing::ConsoleProcess console(TEST_EVENT_CONSOLE, root_ + "/work");
  ASSERT_TRUE(console.start());
  const unsigned short port = console.port();
  console.stop();
  // With ExitFlushWait=0 the first instance ends without waiting for the cache to drain.
  configure("TransportList=t\ntType=SOCKET\ntChannels=c\ncServerLocation=127.0.0.1\ncPort=" + std::to_string(port) +
            "\ncPortMapper=NO\nConnectionMode=CO\nRetryInterval=1\nBufferEvents=YES\nBufEvtPath=/var/cache/mok\n"
            "BufEvtMaxSize=16384\nExitFlushWait=0\n");
  auto first = start({"/etc/Ostrel/mok/adapter.conf"});
  first->write(stream("K", 100));
  first->closeInput();
  EXPECT_EQ(first->wait(), 0);
  EXPECT_GT(std::filesystem::file_size(at("/var/cache/mok")), 0u);

  ASSERT_TRUE(console.start());
  // Both configurations name the old port, so the restarted console must have it again or nothing
  // could arrive.
  ASSERT_EQ(console.port(), port);
  // The same cache path makes the second instance take over the first one's events; only the wait
  // at the end differs.
  configure("TransportList=t\ntType=SOCKET\ntChannels=c\ncServerLocation=127.0.0.1\ncPort=" + std::to_string(port) +
            "\ncPortMapper=NO\nConnectionMode=CO\nRetryInterval=1\nBufferEvents=YES\nBufEvtPath=/var/cache/mok\n"
            "BufEvtMaxSize=16384\nExitFlushWait=20\n");
  auto second = start({"/etc/Ostrel/mok/adapter.conf"});
  second->write(stream("L", 5));
  // 100 cached and 5 new events. The input is closed only afterwards, so they are delivered while
  // the instance runs and do not depend on the wait at its end.
  ASSERT_TRUE(console.waitForEvents(105));
  second->closeInput();
  EXPECT_EQ(second->wait(), 0);
  std::vector<std::string> all = expected("K", 100), later = expected("L", 5);
  all.insert(all.end(), later.begin(), later.end());
  // Cached events go first: a new event must not overtake those of the earlier instance.
  EXPECT_EQ(console.events(), all);
}

// Three copies run: Kept has a shell as its live parent, the stale one is orphaned, and the third
// is the start that has to clear away the stale one but leave Kept alone.
TEST_F(ExtPublisher, AStaleOrphanedCopyEndsBeforeTheNextStarts) {
  configure(std::string(kFileTransport) + "BufferEvents=NO\n");  // else the copies share one cache
  std::filesystem::create_directories(at("/var/out"));
  // The init line in the trace shows that a copy has come as far as its send handle; a process id
  // alone would only show that it was forked.
  auto started = [this](const std::string &name) {
    return waitFor([&] {
      return readNodeFile("/var/zv/IW/log/mc/VEK.Ombrel/" + name + "-Publisher.trace").find("PubMOK::init()") !=
             std::string::npos;
    });
  };
  auto kept = start({"/etc/Ostrel/mok/adapter.conf", "Kept"}, Parent::SHELL);
  ASSERT_TRUE(started("Kept"));
  auto stale = start({"/etc/Ostrel/mok/adapter.conf"}, Parent::NONE);
  ASSERT_GT(stale->pid(), 0);
  ASSERT_TRUE(started("MOK"));
  // The stale copy's trace already holds the init line. Without the removal the next wait would
  // succeed on that old text, before the new copy had done anything.
  std::filesystem::remove(at(kTrace));
  auto next = start({"/etc/Ostrel/mok/adapter.conf"});
  ASSERT_TRUE(started("MOK"));
  EXPECT_FALSE(stale->alive());  // ended before the trace file was begun again
  next->closeInput();
  EXPECT_EQ(next->wait(), 0);
  kept->closeInput();
  // The status is the shell's, which passes on that of the publisher; the publisher shares the
  // shell's input and so sees it close.
  EXPECT_EQ(kept->wait(), 0);  // a copy with a live parent ran on
}

// The lines a shell command prints; the command must succeed.
std::vector<std::string> linesOf(const std::string &command) {
  // The lines keep their newline, and one longer than 4095 characters comes in pieces. If popen
  // itself fails, the result is empty and no failure is recorded here.
  std::vector<std::string> lines;
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return lines;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe) != nullptr) lines.emplace_back(line);
  EXPECT_EQ(pclose(pipe), 0) << command;
  return lines;
}

// The names the program exports, with those of the build's own shared libraries it loads
// (a build with shared libraries holds the exported services there); libMOKPublisher.so,
// which the names are for, is not one of their providers.
std::set<std::string> exportedNames(const std::string &program) {
  // A line of ldd reads "name => path (address)", and lines without a path fail the test on the
  // three words. The search from position 0 asks whether the path starts with the build folder;
  // its closing slash keeps out a sibling folder whose name merely begins the same way.
  std::vector<std::string> objects{program};
  for (const std::string &line : linesOf("ldd " + program)) {
    std::istringstream words(line);
    std::string name, arrow, path;
    if (words >> name >> arrow >> path && arrow == "=>" && path.rfind(VEK_BINARY_DIR "/", 0) == 0 &&
        name != "libMOKPublisher.so")
      objects.push_back(path);
  }
  std::set<std::string> names;
  for (const std::string &object : objects)
    for (const std::string &line : linesOf("nm -D --defined-only " + object)) {
      // With --defined-only a line has an address, a type and a name. An undefined symbol would
      // have no address, and the words would shift.
      std::istringstream words(line);
      std::string address, type, name;
      if (words >> address >> type >> name) names.insert(name);
    }
  return names;
}

TEST_F(ExtPublisher, TheDynamicSymbolTableHoldsEveryListedName) {
  // The plugin library resolves these names in the program that loads it, so one that is missing
  // here would show only at loading or at the first call. The last is the mangled copy constructor
  // of PubError.
  const std::set<std::string> names = exportedNames(EXTPUBLISHER);
  for (const char *name :
       {"mok_agent_init", "mok_create_handle_c", "mok_put_event", "mok_destroy_handle", "mok_agent_getenv", "ed_sleep",
        "mok_flushing_cache", "mok_errno", "def_cs", "os_cs", "os_loc_cs", "utf8_cs", "ors_initialized", "def_eb_to_ucs",
        "def_ucs_to_eb", "invar_eb_to_ucs", "invar_ucs_to_eb", "open_catfile", "log_sysmsg", "pTrace",
        "doSysMsgLogging", "cu_mesgtbl_Ombrel_set", "cu_badid_Ombrel_set", "_ZN8PubErrorC1ERKS_"})
    EXPECT_TRUE(names.count(name)) << name;
  // Every symbol the library takes from its host: bound at the start, the program runs.
  setenv("LD_BIND_NOW", "1", 1);
  // The constructor forks with the current environment, so the variable can be removed right after
  // it and affects only this child. Without arguments the program prints its usage and ends with
  // 1; a symbol that could not be bound would end it earlier, with a loader message on standard
  // error.
  event_testing::ExtPublisherProcess bound(EXTPUBLISHER, {}, root_ + "/work");
  unsetenv("LD_BIND_NOW");
  EXPECT_EQ(bound.wait(), 1);
  EXPECT_EQ(bound.errors(), "");
}

}  // namespace
