// The test event console itself: what it counts as a violation, its JSON summary, listening
// stopped and resumed on signals, its registration with a portmapper that a send handle then
// asks, and its errors for bad options.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "event_delivery/lib/ClientInterface.h"
#include "event_delivery/testing/ConsoleProcess.h"
#include "event_delivery/testing/TestPortmapper.h"
#include "event_delivery/tests/EdHome.h"
#include "event_delivery/transport/socket/PortMapper.h"

namespace {

using event_testing::ChildProcess;
using event_testing::ConsoleProcess;

// Writes hand-made messages to a console process over plain sockets and reads its exit status,
// counts and event lines after it has stopped. The free functions build the bytes: numbers in
// network byte order, then a whole message with header and payload, in which single fields can be
// spoiled. The fixture gives each console a directory of its own and sends one byte string per
// connection. Only the portmapper test uses a real send handle.
std::string word(unsigned value) {
  value = htonl(value);
  return std::string(reinterpret_cast<const char *>(&value), 4);
}

// The header is 36 bytes: the eight characters of the magic and seven words of four. The last word
// is the size of the first chunk, at most 4: a payload of 8 bytes gives 4, one of 2 gives 2. With
// its defaults the function writes a valid header for any payload that is not empty.
std::string message(const std::string &payload, unsigned type = 0, unsigned kind = 0, int firstChunk = -1) {
  const unsigned size = static_cast<unsigned>(payload.size());
  return "<START>>" + word(type) + word(0) + word(0) + word(kind) + word(0) + word(size) +
         word(firstChunk >= 0 ? unsigned(firstChunk) : size < 4 ? size : 4) + payload;
}

int connectTo(unsigned short port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in at {};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  at.sin_port = htons(port);
  // A refused connection closes the socket and gives -1, so the caller has nothing to close.
  return connect(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) == 0 ? fd : (close(fd), -1);
}

class TestConsole : public EdHome {
 protected:
  std::unique_ptr<ConsoleProcess> console(std::vector<std::string> options = {}) {
    const std::string dir = at("console" + std::to_string(++consoles_));
    std::filesystem::create_directories(dir);
    auto process = std::make_unique<ConsoleProcess>(TEST_EVENT_CONSOLE, dir, std::move(options));
    EXPECT_TRUE(process->start());
    return process;
  }
  // An ASSERT that fails here ends only this helper, not the test that called it. Closing the
  // socket tells the console that no more bytes will come.
  static void send(unsigned short port, const std::string &bytes) {
    int fd = connectTo(port);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(fd);
  }
  int consoles_ = 0;
};

TEST_F(TestConsole, CountsEachKindOfViolation) {
  // The literal is split because A is a hexadecimal digit and would otherwise be read as part of
  // the escape.
  const std::string good = "\x03" "A;END\n\x01";
  // Each case breaks one rule. The length case sends only the 36 header bytes, so the announced
  // 2000 alone exceed the limit of 1000. The invalid UTF-8 has a lead byte followed by a bracket,
  // which cannot continue it. The incomplete case sends 40 of 44 bytes: the header and the first
  // chunk, but not the rest.
  struct Case {
    const char *kind;
    std::string bytes;
  } cases[] = {{"bad_magic", "<BEGIN>>" + message(good).substr(8)},
               {"type_word", message(good, 1)},
               {"kind", message(good, 0, 1)},
               {"zero_length", message("")},
               {"length_limit", message(std::string(2000, 'x')).substr(0, 36)},
               {"first_chunk", message(good, 0, 0, 9)},
               {"utf8_mark", message("A;END\n\x01")},
               {"invalid_utf8", message("\x03\xc3(;END\n\x01")},
               {"short_event", message("\x03" "ab\x01")},
               {"event_ending", message("\x03" "A;EN\x01")},
               {"unterminated", message("\x03" "A;END\n")},
               {"incomplete", message(good).substr(0, 40)}};
  for (const Case &c : cases) {
    auto process = console({"--max-length", "1000"});
    send(process->port(), c.bytes);
    // Status 1 reports that there were violations, 0 that there were none.
    EXPECT_EQ(process->stop(), 1) << c.kind;
    EXPECT_EQ(process->counted(std::string("violation.") + c.kind), 1) << c.kind << "\n" << process->summary();
  }
  auto clean = console();
  // Two events in one message: only the start of the payload carries the mark, so B has none.
  send(clean->port(), message(good + "B;x;END\n\x01"));
  EXPECT_EQ(clean->stop(), 0);
  EXPECT_EQ(clean->counted("violations"), 0);
  EXPECT_EQ(clean->counted("events"), 2);
  EXPECT_EQ(clean->lines(), (std::vector<std::string>{"1 A;END", "1 B;x;END"}));
}

TEST_F(TestConsole, JsonSummary) {
  auto process = console({"--json"});
  send(process->port(), message("\x03" "A;END\n\x01"));
  EXPECT_EQ(process->stop(), 0);
  const std::string summary = process->summary();
  // The prefix compared is 51 characters long. The 8 bytes are the payload alone, without the
  // header.
  EXPECT_EQ(summary.substr(0, 51), "{\"connections\":1,\"messages\":1,\"events\":1,\"bytes\":8,");
  EXPECT_NE(summary.find("\"violations\":{\"bad_magic\":0,"), std::string::npos);
}

TEST_F(TestConsole, StopsAndResumesListeningOnSignals) {
  auto process = console();
  process->process().signal(SIGUSR1);
  // A signal takes effect at some later moment, so the printed line is awaited before the
  // connection is tried.
  ASSERT_TRUE(process->process().waitForLine("paused"));
  EXPECT_LT(connectTo(process->port()), 0);
  process->process().signal(SIGUSR2);
  ASSERT_TRUE(process->process().waitForLine("listening"));
  send(process->port(), message("\x03" "A;END\n\x01"));
  EXPECT_EQ(process->stop(), 0);
  EXPECT_EQ(process->counted("events"), 1);
}

TEST_F(TestConsole, RegistersItsPortForGetport) {
  event_testing::TestPortmapper portmapper;
  // Set before the handle is made, which asks this portmapper; the console learns the same port
  // from its option.
  mok_set_portmapper_port(portmapper.port());
  auto process = console({"--register", "100033057:1", "--portmapper-port", std::to_string(portmapper.port())});
  // No cPort is given, so the handle can find the console only through the portmapper, under the
  // default program and version that the console registers.
  write("/etc/pm.conf", "BufferEvents=NO\nTransportList=t\ntType=SOCKET\ntChannels=c\ncServerLocation=localhost\n"
                        "cPortMapper=YES\n");
  mok_handle *h = mok_create_handle_c("/etc/pm.conf", nullptr, 0, 0, 2, 0);
  ASSERT_NE(h, nullptr);
  std::string event = "Found;by=portmapper";
  EXPECT_GT(mok_put_event(h, event.data()), 0);
  mok_destroy_handle(h);
  EXPECT_EQ(process->stop(), 0);
  EXPECT_EQ(process->events(), (std::vector<std::string>{"Found;by=portmapper;END"}));
  EXPECT_TRUE(portmapper.mappings().empty());  // unregistered at the stop
  // This fixture does not reset the port by itself, and the portmapper ends with the test.
  mok_set_portmapper_port(0);
}

TEST_F(TestConsole, BadOptionsGiveOneLineAndStatus2) {
  // The first list names its type, from which the loop takes the type of the other two.
  for (std::vector<std::string> options : {std::vector<std::string>{"--bogus"}, {"--port", "70000"}, {"--port"}}) {
    // The program's path goes in front, which leaves the faulty option at index 1 for the message
    // below.
    options.insert(options.begin(), TEST_EVENT_CONSOLE);
    ChildProcess process(options);
    EXPECT_EQ(process.wait(), 2) << options[1];
  }
  ChildProcess help({TEST_EVENT_CONSOLE, "--help"});
  std::string line;
  ASSERT_TRUE(help.readLine(line));
  EXPECT_EQ(line, "usage: test_event_console [options]");
  EXPECT_EQ(help.wait(), 0);
}

}  // namespace
