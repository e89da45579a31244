// Who may talk to dorvd and what a hostile peer can do: credentials, program identity,
// malformed and oversized frames.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "platform/hubclient/Frame.h"
#include "platform/hubclient/FrameReader.h"
#include "platform/hubclient/HubClient.h"
#include "platform/hubclient/HubEnv.h"
#include "platform/hubclient/HubError.h"
#include "platform/hubclient/UnixSocket.h"
#include "platform/hubclient/Wire.h"
#include "tests/cluster/TestCluster.h"

namespace cluster_test {
namespace {

using namespace dorv_hub;

// Everything the peer sends until it closes, or nothing when it stays open past the bound.
std::optional<std::string> readUntilClosed(int fd, int boundMs = 10000) {
  std::string all;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, boundMs) <= 0) return std::nullopt;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return all;
    all.append(buf, static_cast<size_t>(n));
  }
}

// The error code of the first frame in the bytes, 0 when there is none.
uint32_t firstErrorCode(const std::string &bytes) {
  FrameReader reader;
  reader.feed(bytes);
  auto f = reader.next();
  if (!f || f->type != TYPE_ERROR) return 0;
  return WireReader(f->body).u32();
}

std::string rawHeader(uint32_t length, uint16_t version, uint16_t channel, uint32_t type, uint32_t tag) {
  return WireWriter().u32(length).u16(version).u16(channel).u32(type).u32(tag).take();
}

TEST(Security, MalformedAndOversizedFramesCloseOnlyTheirConnection) {
  TestCluster c(1, "");
  std::string hello = WireWriter().u16(ROLE_CLIENT).str("node1").str("probe").str("").take();
  struct Case {
    const char *what;
    std::string bytes;
    uint32_t error;  // error frame expected before the close, 0 for a bare close
  };
  const Case cases[] = {
      {"foreign version", rawHeader(12, 7, CHANNEL_SESSION, SESSION_HELLO, 1), 0},
      {"length beyond the limit", rawHeader(0xFFFFFFF0u, FRAME_VERSION, CHANNEL_SESSION, SESSION_HELLO, 1), 0},
      {"length below the header", rawHeader(3, FRAME_VERSION, CHANNEL_SESSION, SESSION_HELLO, 1), 0},
      {"shorter than its header", WireWriter().u32(4).u16(FRAME_VERSION).u16(CHANNEL_SESSION).take(), 0},
      {"truncated hello body", encodeFrame(Frame{CHANNEL_SESSION, SESSION_HELLO, 1, hello.substr(0, 9)}), ERROR_BAD_REQUEST},
      {"trailing bytes in hello", encodeFrame(Frame{CHANNEL_SESSION, SESSION_HELLO, 1, hello + "x"}), ERROR_BAD_REQUEST},
      {"request before hello", encodeFrame(Frame{CHANNEL_CONTROL, CONTROL_LIST_NODES, 1, ""}), ERROR_REFUSED},
      {"hello for an unknown node", encodeFrame(Frame{CHANNEL_SESSION, SESSION_HELLO, 1,
                                                      WireWriter().u16(ROLE_CLIENT).str("node9").str("p").str("").take()}),
       ERROR_REFUSED},
  };
  for (const Case &k : cases) {
    int fd = connectUnix(c.socketPath());
    ASSERT_TRUE(writeAll(fd, k.bytes)) << k.what;
    std::optional<std::string> answer = readUntilClosed(fd);
    ::close(fd);
    ASSERT_TRUE(answer.has_value()) << k.what << ": the connection stayed open";
    EXPECT_EQ(firstErrorCode(*answer), k.error) << k.what;
    // Everyone else is still served.
    EXPECT_NO_THROW(c.hub().request(CHANNEL_CONTROL, CONTROL_LIST_NODES, "")) << k.what;
  }
  // A hostile header is refused before its body is awaited: a partial huge frame does not
  // hold the connection open.
  int fd = connectUnix(c.socketPath());
  ASSERT_TRUE(writeAll(fd, rawHeader(200 * 1024 * 1024, FRAME_VERSION, CHANNEL_SESSION, SESSION_HELLO, 1) + "abc"));
  EXPECT_TRUE(readUntilClosed(fd).has_value());
  ::close(fd);
}

// The first frame the peer sends back, or nothing when none comes within the bound.
std::optional<Frame> firstFrame(int fd) {
  FrameReader reader;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) return std::nullopt;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    reader.feed(std::string_view(buf, static_cast<size_t>(n)));
    if (auto f = reader.next()) return f;
  }
}

// A connection that never says hello is closed after the hello time-out, and one process
// gets at most a bounded number of connections: others are still served.
TEST(Security, SilentConnectionsEndAndOneProcessHoldsABoundedNumber) {
  TestCluster c(1, "", {"--hello-timeout-ms", "200"});
  int silent = connectUnix(c.socketPath());
  EXPECT_TRUE(readUntilClosed(silent).has_value()) << "a connection without hello stayed open";
  ::close(silent);

  const std::string hello = encodeFrame(
      Frame{CHANNEL_SESSION, SESSION_HELLO, 1, WireWriter().u16(ROLE_CLIENT).str("node1").str("probe").str("").take()});
  std::vector<int> held;
  std::optional<Frame> refused;
  while (!refused && held.size() < 2 * MAX_CONNECTIONS_PER_PROCESS) {
    int fd = connectUnix(c.socketPath());
    held.push_back(fd);
    // A refused connection is answered and closed at once, so its hello may find it closed.
    const bool sent = writeAll(fd, hello);
    std::optional<Frame> answer = firstFrame(fd);
    ASSERT_TRUE(answer.has_value());
    if (answer->type == TYPE_ERROR) refused = answer;
    ASSERT_TRUE(sent || refused) << "a hello could not be sent on a connection that was not refused";
  }
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(WireReader(refused->body).u32(), ERROR_BUSY);
  EXPECT_LE(held.size(), MAX_CONNECTIONS_PER_PROCESS + 1);
  EXPECT_EQ(c.ctl({"nodes"}).status, 0);
  for (int fd : held) ::close(fd);
}

TEST(Security, OnlyTheStartedProcessWithItsTokenIsTheDaemon) {
  TestCluster c(1, "node1 td " + TestCluster::testDaemon() + "\n");
  ASSERT_TRUE(c.waitAllReady(1));
  DaemonRow d = c.daemon("node1", "td");
  // The daemon's real token, read from its environment, is worth nothing from another process.
  std::ifstream env("/proc/" + std::to_string(d.pid) + "/environ");
  std::string all((std::istreambuf_iterator<char>(env)), std::istreambuf_iterator<char>());
  std::string key = std::string(HUB_TOKEN_ENV) + "=";
  size_t at = all.find(key);
  ASSERT_NE(at, std::string::npos);
  std::string token = all.substr(at + key.size(), all.find('\0', at) - at - key.size());
  for (const std::string &t : {token, std::string("00000000000000000000000000000000")}) {
    int fd = connectUnix(c.socketPath());
    std::string hello = WireWriter().u16(ROLE_PROGRAM).str("node1").str("td").str(t).take();
    ASSERT_TRUE(writeAll(fd, encodeFrame(Frame{CHANNEL_SESSION, SESSION_HELLO, 1, hello})));
    std::optional<std::string> answer = readUntilClosed(fd);
    ::close(fd);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(firstErrorCode(*answer), ERROR_REFUSED);
  }
  // A client cannot run a daemon's request loop.
  auto client = HubClient::connectAsClient(c.socketPath(), "node1", "td");
  try {
    client->request(CHANNEL_SUBSYSTEM, SUBSYSTEM_READY, "");
    FAIL() << "a client became a request loop";
  } catch (const HubError &e) {
    EXPECT_EQ(e.code(), ERROR_REFUSED);
  }
}

// Runs `fn` in a child process as the user "nobody" and returns its exit status.
int asOtherUser(const std::function<int()> &fn) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
    ::_exit(fn());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

TEST(Security, ConnectionsOfAnotherUserAreRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  TestCluster c(1, "");
  std::string socket = c.socketPath();
  struct stat st{};
  ASSERT_EQ(::stat(socket.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto tryConnect = [&socket] {
    try {
      int fd = connectUnix(socket);
      std::string hello = WireWriter().u16(ROLE_CLIENT).str("node1").str("intruder").str("").take();
      writeAll(fd, encodeFrame(Frame{CHANNEL_SESSION, SESSION_HELLO, 1, hello}));
      std::optional<std::string> answer = readUntilClosed(fd);
      ::close(fd);
      if (!answer) return 3;                                      // left open: accepted
      return firstErrorCode(*answer) == ERROR_REFUSED ? 1 : 4;    // refused by credentials
    } catch (const HubError &) {
      return 2;  // the socket's mode kept it out
    }
  };
  EXPECT_EQ(asOtherUser(tryConnect), 2);

  // Even with the file modes opened up, the peer's credentials are checked.
  std::string parent = c.home().substr(0, c.home().rfind('/'));
  ASSERT_EQ(::chmod(parent.c_str(), 0711), 0);
  ASSERT_EQ(::chmod(c.home().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(socket.c_str(), 0666), 0);
  EXPECT_EQ(asOtherUser(tryConnect), 1);
  EXPECT_NO_THROW(c.hub().request(CHANNEL_CONTROL, CONTROL_LIST_NODES, ""));
}

}  // namespace
}  // namespace cluster_test
