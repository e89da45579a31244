// The socket transport against the test event console: both delivery modes, the primary
// target preferred and replaced, a connection the console closed, the resend pause at the
// handle's end, reception with WAIT and ERROR, the receive keys, a send and a receive handle
// in one process, and the test mode.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "event_delivery/lib/ClientInterface.h"
#include "event_delivery/lib/Diagnostics.h"
#include "event_delivery/lib/Memory.h"
#include "event_delivery/testing/ConsoleProcess.h"
#include "event_delivery/tests/EdHome.h"
#include "event_delivery/transport/socket/internal/SocketLocal.h"

namespace {

using namespace std::chrono;
using event_testing::ConsoleProcess;

// Sends events through real handles to console processes, or to a receive handle in the same
// process, and compares what arrived with what was put. The fixture starts the consoles and writes
// one config for sending and one for receiving, so a test can hold a handle of each kind at once.
// Tests reach into the handle's socket data to see which target is in use and whether the peer has
// closed. Since consoles and send threads run on their own, a test waits for a visible state
// before it takes the next step; a console's counts are read after it has stopped.
class SocketTransport : public EdHome {
 protected:
  // The directory must exist before the process starts in it, so two consoles of one test need
  // different names. A failed start is only an EXPECT, because ASSERT cannot be used in a function
  // that returns a value.
  std::unique_ptr<ConsoleProcess> console(const std::string &name, std::vector<std::string> options = {}) {
    std::filesystem::create_directories(at(name));
    auto process = std::make_unique<ConsoleProcess>(TEST_EVENT_CONSOLE, at(name), std::move(options));
    EXPECT_TRUE(process->start());
    return process;
  }
  // A send handle over one socket transport whose channels go to the ports given.
  mok_handle *sender(const std::vector<unsigned short> &ports, const std::string &extra, int mode = 2) {
    // The channel list has to be one line, so the keys of the channels are gathered apart and
    // added after it. Ports 5001 and 5002 give tChannels=c0,c1 and then c0Port=5001 and
    // c1Port=5002; the position in ports is thus the target's index, with 0 the primary.
    std::string config = "TransportList=t\ntType=SOCKET\ntChannels=", channels;
    for (size_t i = 0; i < ports.size(); ++i) {
      std::string id = "c" + std::to_string(i);
      config += (i ? "," : "") + id;
      channels += id + "ServerLocation=127.0.0.1\n" + id + "Port=" + std::to_string(ports[i]) + "\n";
    }
    write("/etc/send.conf", config + "\n" + channels + extra);
    return mok_create_handle_c("/etc/send.conf", nullptr, 0, 0, mode, 0);
  }
  // A receive handle on localhost; its port is what it printed.
  mok_handle *receiver(const std::string &extra, unsigned short &port) {
    write("/etc/receive.conf",
          "BufferEvents=NO\nTransportList=r\nrType=SOCKET\nrChannels=in\ninServerLocation=localhost\n" + extra);
    testing::internal::CaptureStdout();
    mok_handle *h = mok_create_handle_c("/etc/receive.conf", nullptr, 0, 0, 2, 1);
    const std::string printed = testing::internal::GetCapturedStdout();
    const size_t open = printed.find('<');
    // Without a bracket in the output nothing was opened, and the port is 0. That is the normal
    // result for a handle that waits for a taken port.
    port = open == std::string::npos ? 0 : static_cast<unsigned short>(std::stoi(printed.substr(open + 1)));
    return h;
  }
  static int put(mok_handle *h, const std::string &event) {
    // mok_put_event takes a writable buffer, so it gets a copy and the caller's text stays as it
    // was.
    std::string text = event;
    return mok_put_event(h, text.data());
  }
  static socket_local_t *local(mok_handle *h) { return socket_local(h->current->info); }
  static std::vector<std::string> numbered(const char *kind, int count) {
    std::vector<std::string> events;
    for (int n = 0; n < count; ++n) events.push_back(std::string(kind) + ";n=" + std::to_string(n) + ";END");
    return events;
  }
};

TEST_F(SocketTransport, BothModesDeliverInOrder) {
  // Only the exact spelling CO keeps one connection for the five events. Co counts as
  // connectionless, like no setting at all, and makes one connection per event.
  struct Case {
    const char *mode;
    long connections;
  } cases[] = {{"ConnectionMode=CO\n", 1}, {"ConnectionMode=Co\n", 5}, {"", 5}};
  for (const Case &c : cases) {
    // The pointer difference is the index of the case, which gives each console a fresh directory.
    auto a = console(std::string("console_") + std::to_string(&c - cases));
    mok_handle *h = sender({a->port()}, std::string("BufferEvents=NO\n") + c.mode);
    ASSERT_NE(h, nullptr);
    for (const std::string &event : numbered("E", 5)) EXPECT_GT(put(h, event), 0) << c.mode;
    EXPECT_EQ(universal_mok_connection_status(h), 1);
    ASSERT_TRUE(a->waitForEvents(5));
    mok_destroy_handle(h);
    // Status 0 means that the console found no violation in what it read.
    EXPECT_EQ(a->stop(), 0) << a->summary();
    EXPECT_EQ(a->events(), numbered("E", 5)) << c.mode;
    EXPECT_EQ(a->counted("connections"), c.connections) << c.mode;
  }
}

TEST_F(SocketTransport, PrimaryIsPreferredAndReplacedOnceItReturns) {
  auto a = console("a"), b = console("b");
  mok_handle *h = sender({a->port(), b->port()}, "BufferEvents=NO\nConnectionMode=CO\nRetryInterval=1\n");
  ASSERT_NE(h, nullptr);
  EXPECT_GT(put(h, "P;n=1"), 0);
  ASSERT_TRUE(a->waitForEvents(1));
  a->process().signal(SIGTERM);  // half-closes its connections and reads them to their end
  // The next event may go out only when this side has seen the close; before that the connection
  // to a would still look usable.
  ASSERT_TRUE(waitFor([&] { return eipc_peer_closed(local(h)->ipch) == 1; }));
  for (int n = 2; n <= 4; ++n) EXPECT_GT(put(h, "P;n=" + std::to_string(n)), 0);  // to b, over one connection
  ASSERT_TRUE(b->waitForEvents(3));
  // The index of the target in use: 1 is b, the second port given to sender().
  EXPECT_EQ(local(h)->current, 1);
  // The first process has to be gone before a starts again, because the handle knows only the port
  // it was configured with.
  EXPECT_EQ(a->process().wait(), 0);
  ASSERT_TRUE(a->start());
  EXPECT_GT(put(h, "P;n=5"), 0);
  EXPECT_EQ(local(h)->current, 0);
  // The events of a add up over both runs: P;n=1 from the first and P;n=5 from the second make 2.
  ASSERT_TRUE(a->waitForEvents(2));
  mok_destroy_handle(h);
  b->stop();
  a->stop();
  EXPECT_EQ(b->events(), (std::vector<std::string>{"P;n=2;END", "P;n=3;END", "P;n=4;END"}));
  // One connection for three events shows that the handle stayed with b while a was down instead
  // of connecting anew each time.
  EXPECT_EQ(b->counted("connections"), 1);
  EXPECT_EQ(a->events(), (std::vector<std::string>{"P;n=1;END", "P;n=5;END"}));
}

// TCP takes a write on a connection whose peer has closed it; such a send must not count.
TEST_F(SocketTransport, AConnectionTheConsoleClosedIsNotSentOn) {
  // The console closes a connection after one event, so every event after the first finds its
  // connection closed.
  auto a = console("a", {"--close-after", "1"});
  mok_handle *h = sender({a->port()}, "BufferEvents=NO\nConnectionMode=CO\nRetryInterval=1\n");
  ASSERT_NE(h, nullptr);
  for (int n = 1; n <= 3; ++n) {
    EXPECT_GT(put(h, "C;n=" + std::to_string(n)), 0);
    ASSERT_TRUE(a->waitForEvents(size_t(n)));
    // Waiting until the close is visible makes the outcome certain; otherwise the next put could
    // race with it.
    ASSERT_TRUE(waitFor([&] { return eipc_peer_closed(local(h)->ipch) == 1; }));
  }
  mok_destroy_handle(h);
  a->stop();
  EXPECT_EQ(a->events(), (std::vector<std::string>{"C;n=1;END", "C;n=2;END", "C;n=3;END"}));
}

TEST_F(SocketTransport, DestroyEndsTheResendPause) {
  auto a = console("a");
  const unsigned short port = a->port();
  // The console was started only to obtain a port, on which nothing listens from here on.
  a->stop();
  std::filesystem::create_directories(at("/var/log"));
  write("/etc/diag.conf", "Highest_level trace1\nmok_ed ed_socket_t trace1 /var/log/socket.log\n");
  EdDiag_init("mok_ed", "/etc/diag.conf", 1);
  mok_handle *h = sender({port}, "BufferEvents=MEMORY_ONLY\nConnectionMode=CO\nRetryInterval=120\n");
  ASSERT_NE(h, nullptr);
  EXPECT_GT(put(h, "W;n=1"), 0);  // into the cache; the send thread fails and pauses
  // The log line proves that the pause has begun. A destroy before that would end quickly whatever
  // the pause does, which is also why trace1 is switched on.
  EXPECT_TRUE(waitFor([&] { return read("/var/log/socket.log").find("resend time remaining: 120") != std::string::npos; }));
  const auto start = steady_clock::now();
  mok_destroy_handle(h);
  // Five seconds leave room for a slow machine and are still far below the 120 of the pause.
  EXPECT_LT(steady_clock::now() - start, seconds(5));
  // The level goes back to error, so that the tracing does not go on after this test.
  write("/etc/diag.conf", "Highest_level error\n");
  EdDiag_reinit(0);
}

TEST_F(SocketTransport, NoPingCallsMeansNoConnection) {
  auto a = console("a");
  mok_handle *h = sender({a->port()}, "BufferEvents=NO\nPingTimeout=2\nNumberOfPingCalls=0\n");
  ASSERT_NE(h, nullptr);
  h->ping_calls = 0;  // the handle makes 3 of an absent or zero count
  // With no buffering the failure comes back to the caller. The console is running and would
  // accept, so only the ping gate can have stopped the event.
  EXPECT_EQ(put(h, "N;n=1"), -1);
  mok_destroy_handle(h);
  a->stop();
  EXPECT_EQ(a->counted("connections"), 0);
}

TEST_F(SocketTransport, TakenPortWithWaitOrError) {
  int taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in at {};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  // The address has port 0, so the system picks a free port, which getsockname reads back below.
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr *>(&at), sizeof at), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  getsockname(taken, reinterpret_cast<sockaddr *>(&at), &size);
  const std::string port = std::to_string(ntohs(at.sin_port));
  unsigned short printed = 0;
  EXPECT_EQ(receiver("inPort=" + port + "\nOptionPortNotAvailable=ERROR\n", printed), nullptr);
  mok_handle *h = receiver("inPort=" + port + "\nOptionPortNotAvailable=WAIT\n", printed);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(printed, 0);
  char *event = nullptr;
  EXPECT_EQ(mok_get_event(h, &event), 0);  // tries again, the port still taken
  close(taken);
  // The port is opened inside mok_get_event, so the capture has to surround that call and not the
  // making of the handle.
  testing::internal::CaptureStdout();
  EXPECT_EQ(mok_get_event(h, &event), 0);  // opens now
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "<" + port + ">\n");
  mok_handle *s = sender({static_cast<unsigned short>(std::stoi(port))}, "BufferEvents=NO\n");
  EXPECT_GT(put(s, "R;n=1"), 0);
  int length = 0;
  // A call that finds nothing returns 0, so reading is repeated until the event has arrived.
  ASSERT_TRUE(waitFor([&] { return (length = mok_get_event(h, &event)) > 0; }));
  // The sender completed R;n=1 with ;END and a newline. The byte 1 that ends an event is part of
  // the length, 11 here.
  EXPECT_EQ(std::string(event, size_t(length)), "R;n=1;END\n\x01");
  doFree(event);
  mok_destroy_handle(s);
  mok_destroy_handle(h);
}

TEST_F(SocketTransport, ReceiveKeysAreClamped) {
  // Values outside a range go to its nearest end: 1 connection becomes 2 and 20000 become 10000,
  // safety 5 becomes 10 and 95 becomes 90, a queue of 0 becomes 1 and 2000 become 1000. Two inputs
  // are not clamped: 0 connections stays 0, and many, being no number, gives the default 128. WAIT
  // and wait are known, but Wait falls back to ERROR.
  struct Case {
    std::string keys;
    int connections, safety, queued, option;
    // The limit is twice the configured event or packet size, 1000000 giving 2000000, and 1 << 20
    // when neither is set.
    long pollSeconds, pollMicroseconds, limit;
  } cases[] = {
      {"", 128, 80, 1000, PORT_ERROR, 0, 200000, 1 << 20},
      {"ActiveConnections=1\nActiveConnectionsSafety=5\nConnectionsQueued=0\nOptionPortNotAvailable=wait\n", 2, 10, 1,
       PORT_WAIT, 0, 200000, 1 << 20},
      {"ActiveConnections=20000\nActiveConnectionsSafety=95\nConnectionsQueued=2000\nPollTimeout=1\nPollTimeout_u=5\n",
       10000, 90, 1000, PORT_ERROR, 1, 5, 1 << 20},
      {"ActiveConnections=0\nOptionPortNotAvailable=Wait\nEventMaxSize=1000000\n", 0, 80, 1000, PORT_ERROR, 0, 200000,
       2000000},
      {"ActiveConnections=many\nMaxPacketSize=700000\n", 128, 80, 1000, PORT_ERROR, 0, 200000, 1400000},
  };
  for (const Case &c : cases) {
    unsigned short port = 0;
    mok_handle *h = receiver("inPort=0\ninPortMapper=NO\n" + c.keys, port);
    ASSERT_NE(h, nullptr) << c.keys;
    const socket_local_t *l = local(h);
    EXPECT_EQ(l->max_connections, c.connections) << c.keys;
    EXPECT_EQ(l->max_connections_safety, c.safety) << c.keys;
    EXPECT_EQ(l->max_conn_queued, c.queued) << c.keys;
    EXPECT_EQ(l->port_unavail_option, c.option) << c.keys;
    EXPECT_EQ(l->poll_seconds, c.pollSeconds) << c.keys;
    EXPECT_EQ(l->poll_microseconds, c.pollMicroseconds) << c.keys;
    EXPECT_EQ(l->receive_limit, c.limit) << c.keys;
    mok_destroy_handle(h);
  }
}

TEST_F(SocketTransport, SendAndReceiveHandlesInOneProcess) {
  for (const char *mode : {"ConnectionMode=CO\n", ""}) {
    unsigned short port = 0;
    mok_handle *in = receiver("inPort=0\ninPortMapper=NO\n", port);
    ASSERT_NE(in, nullptr);
    mok_handle *out = sender({port}, std::string("BufferEvents=NO\n") + mode);
    ASSERT_NE(out, nullptr);
    const std::vector<std::string> sent = numbered("L", 20);
    for (const std::string &event : sent) ASSERT_GT(put(out, event), 0);
    std::vector<std::string> got;
    ASSERT_TRUE(waitFor([&] {
      char *event = nullptr;
      int length = mok_get_event(in, &event);
      // One call may return several events, each ended by a newline and the byte 1. For L;n=0;END
      // the byte 1 is at index 10, so 10 - 0 - 1 = 9 characters are taken, which drops the
      // newline, and the next event starts at 11. The cutting relies on a batch ending with that
      // byte.
      for (int start = 0, end; start < length; start = end + 1) {
        end = static_cast<int>(std::string(event, size_t(length)).find('\x01', size_t(start)));
        got.push_back(std::string(event + start, size_t(end - start - 1)));
      }
      doFree(event);
      return got.size() >= sent.size();
    })) << mode;
    EXPECT_EQ(got, sent) << mode;
    mok_destroy_handle(out);
    mok_destroy_handle(in);
  }
}

// The test mode writes to and reads from a test stream that the caller sets.
TEST_F(SocketTransport, TestModeUsesTheHandlesTestStream) {
  // No event is put on this handle and its port is not contacted; it only lends its test stream to
  // the transport built by hand below.
  mok_handle *h = sender({1}, "BufferEvents=NO\n");
  ASSERT_NE(h, nullptr);
  h->test_mode = 1;
  h->test_stream = tmpfile();
  Transport *transport = newTransport();
  transport->handle = h;
  setforSocketTransport(transport);
  ASSERT_EQ(transport->create(transport->info), TR_OK);
  ASSERT_EQ(transport->init(transport->info), TR_OK);
  EXPECT_EQ(transport->open(transport->info), TR_OK);
  TransportData *data = newTransportData();
  setTransportData_wnull(data, "T;n=1;END\n\x01", 11);
  EXPECT_EQ(transport->send(transport->info, data), 12);  // with the UTF-8 mark
  // The same stream is now read from its start; C also requires a repositioning between writing
  // and reading.
  rewind(h->test_stream);
  destroyTransportData(data);
  data = newTransportData();
  transport->info->delivery_type = TD_RECEIVE;
  ASSERT_EQ(transport->receive(transport->info, data), 12);
  // The 13th byte is a null that receive puts after the 12 it counts.
  EXPECT_EQ(std::string(data->data, 13), std::string("\x03" "T;n=1;END\n\x01", 12) + '\0');
  EXPECT_EQ(transport->receive(transport->info, data), 0);  // the newline after it was skipped
  // The raw call comes first, because the second one ends the TransportData that both are given.
  destroyTransportData_raw(data);
  destroyTransportData(data);
  // The transport points to the handle, so it is taken down before it.
  transport->destroy(transport->info);
  destroyTransport_t(transport);
  mok_destroy_handle(h);
}

}  // namespace
