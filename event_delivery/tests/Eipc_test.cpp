// The IPC layer: the header in bytes, the two-part send, the resumable receive with its
// errors, servers and accept, the poll set, the checksum, range lists and the entry points
// that only trace.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "event_delivery/ipc/Eipc.h"
#include "event_delivery/ipc/RangeList.h"
#include "event_delivery/lib/Memory.h"

namespace {

// Two connected ends; `records` keeps the bounds of each send (SOCK_SEQPACKET).
struct Pair {
  // The handle takes over ends[0]; the tests use ends[1] as the raw peer, past the IPC layer.
  explicit Pair(bool records = false) {
    socketpair(AF_UNIX, (records ? SOCK_SEQPACKET : SOCK_STREAM) | SOCK_CLOEXEC, 0, ends);
    handle = eipc_new_handle();
    handle->fd = ends[0];
    handle->kind = EIPC_REMOTE;
  }
  // Closes ends[1] only if closePeer has not done so, since the number might by then belong to
  // another descriptor. ends[0] is left to the handle.
  ~Pair() {
    eipc_destroy_handle(handle);
    if (ends[1] >= 0) close(ends[1]);
  }
  // Writes raw bytes, so a test can send broken or partial messages that eipc_send would not
  // produce.
  void write(const std::string &bytes) const { ASSERT_EQ(::write(ends[1], bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  void closePeer() {
    close(ends[1]);
    ends[1] = -1;
  }
  int ends[2] = {-1, -1};
  eipc_handle *handle;
};

std::string word(unsigned value) {
  value = htonl(value);
  return std::string(reinterpret_cast<const char *>(&value), 4);
}

// Builds the expected bytes without eipc_make_header, so the two can be checked against each
// other. Eight bytes of magic and seven words make 36 bytes before the payload. The kind stands in
// the first and fourth word, the payload length in the sixth, and the seventh holds how many
// payload bytes travel with the header, at most 4: 3 for "abc", 4 for "0123456789".
std::string message(const std::string &payload, const char *magic = "<START>>", unsigned kind = 0) {
  return std::string(magic, 8) + word(kind) + word(0) + word(0) + word(kind) + word(0) +
         word(static_cast<unsigned>(payload.size())) + word(payload.size() < 4 ? unsigned(payload.size()) : 4) + payload;
}

TEST(Eipc, HeaderIsBigEndianWithTheFirstChunkField) {
  unsigned char header[EIPC_HEADER_SIZE];
  eipc_make_header(header, 0x01020304, EIPC_DATA, 0);
  // The length is spelled out byte by byte instead of through word(), so the byte order is checked
  // without relying on htonl.
  const std::string golden = std::string("<START>>") + std::string(12, '\0') + std::string(8, '\0') +
                             std::string("\x01\x02\x03\x04", 4) + std::string("\0\0\0\x04", 4);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(header), sizeof header), golden);
  // A kind other than data changes the magic, and a length of 3 lowers the first chunk to 3.
  eipc_make_header(header, 3, EIPC_END, EIPC_END);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(header), sizeof header),
            std::string("<CNTL>>>") + word(1) + word(0) + word(0) + word(1) + word(0) + word(3) + word(3));
}

// A payload of 3 bytes fits into the first send, 36 + 3 = 39. Of 10 bytes, 4 go with the header,
// making 40, and 6 follow. An empty payload succeeds but puts nothing on the wire.
TEST(Eipc, SendsHeaderWithFirstBytesThenTheRest) {
  struct Case {
    std::string payload;
    std::vector<size_t> sends;
  } cases[] = {{"abc", {39}}, {"0123456789", {40, 6}}, {"", {}}};
  for (const Case &c : cases) {
    // Record mode is needed here: a stream would join the two sends, and their sizes could not be
    // seen.
    Pair pair(true);
    int error = 0;
    ASSERT_EQ(eipc_send(pair.handle, c.payload.data(), long(c.payload.size()), EIPC_DATA, 0, &error), 0);
    std::vector<size_t> seen;
    std::string bytes;
    char buffer[128];
    ssize_t n;
    // Without MSG_DONTWAIT the last call would wait forever, as the other end stays open.
    while ((n = recv(pair.ends[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
      seen.push_back(size_t(n));
      bytes.append(buffer, size_t(n));
    }
    EXPECT_EQ(seen, c.sends) << c.payload;
    if (!c.payload.empty()) {
      EXPECT_EQ(bytes, message(c.payload)) << c.payload;
    }
  }
}

// The 44 bytes arrive as 20, 16 and 8: part of the header, its remainder, then the payload. The
// state between calls lives in progress, which starts as null and must be passed again unchanged,
// or the bytes already read would be lost.
TEST(Eipc, HeaderInPiecesIsReassembled) {
  Pair pair;
  // With a blocking descriptor the first receive would wait for the missing bytes instead of
  // returning EIPC_EAGAIN.
  fcntl(pair.ends[0], F_SETFL, O_NONBLOCK);
  // The literal is split because "\x03A" would be read as one longer hex escape.
  const std::string whole = message("\x03" "A;END\n\x01");
  pair.write(whole.substr(0, 20));
  eipc_msg *progress = nullptr;
  int error = 0;
  EXPECT_EQ(eipc_recv_msg(pair.handle, &progress, &error), -1);
  EXPECT_EQ(error, EIPC_EAGAIN);
  pair.write(whole.substr(20, 16));
  EXPECT_EQ(eipc_recv_msg(pair.handle, &progress, &error), -1);
  EXPECT_EQ(error, EIPC_EAGAIN);  // the header is whole, the payload still to come
  // The length is known as soon as the header is whole, before any payload byte has come.
  EXPECT_EQ(progress->total, 8u);
  pair.write(whole.substr(36));
  ASSERT_EQ(eipc_recv_msg(pair.handle, &progress, &error), 0);
  EXPECT_EQ(std::string(progress->payload, progress->total), "\x03" "A;END\n\x01");
  eipc_msg_free(progress);
}

TEST(Eipc, ReceiveErrors) {
  // A close gives EIPC_ECLOSED whether it falls between messages or inside a header. The case
  // above the limit sends 36 bytes, the header alone, and the peer stays open: the refusal has to
  // come from the announced length, as waiting for the payload would hang.
  struct Case {
    const char *name;
    std::string bytes;
    bool closeAfter;
    int error;
  } cases[] = {{"bad magic", message("abcd", "<BEGIN>>"), false, EIPC_ECORRUPT},
               {"control message", message("abcd", "<CNTL>>>", 1) + message("next"), false, EIPC_ECORRUPT},
               {"peer closed between messages", "", true, EIPC_ECLOSED},
               {"peer closed inside a header", message("abcd").substr(0, 10), true, EIPC_ECLOSED},
               {"above the limit", message(std::string(EIPC_DEFAULT_RECEIVE_LIMIT + 1, 'x')).substr(0, 36), false,
                EIPC_ECORRUPT}};
  for (Case &c : cases) {
    Pair pair;
    pair.write(c.bytes);
    if (c.closeAfter) pair.closePeer();
    char *payload = nullptr;
    long length = 0;
    int kind = 0, type = 0, error = 0;
    EXPECT_EQ(eipc_recv(pair.handle, &payload, &length, &kind, &type, &error), -1) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    if (std::string(c.name) == "control message") {
      // It was read whole: the next message follows.
      ASSERT_EQ(eipc_recv(pair.handle, &payload, &length, &kind, &type, &error), 0);
      EXPECT_EQ(std::string(payload, size_t(length)), "next");
      doFree(payload);
    }
  }
}

// The limit counts payload bytes, not the header, and is inclusive: with 8 set, the message of 8
// passes and the one of 9 is refused.
TEST(Eipc, ReceiveLimitOfTheHandle) {
  Pair pair;
  pair.handle->receive_limit = 8;
  pair.write(message("12345678") + message("123456789"));
  char *payload = nullptr;
  long length = 0;
  int kind = 0, type = 0, error = 0;
  ASSERT_EQ(eipc_recv(pair.handle, &payload, &length, &kind, &type, &error), 0);
  doFree(payload);
  EXPECT_EQ(eipc_recv(pair.handle, &payload, &length, &kind, &type, &error), -1);
  EXPECT_EQ(error, EIPC_ECORRUPT);
}

TEST(Eipc, PeerClosedIsSeenWithoutWaitingAndSendsToItFail) {
  Pair pair;
  EXPECT_EQ(eipc_peer_closed(pair.handle), 0);
  pair.write("x");  // unread input is no close
  EXPECT_EQ(eipc_peer_closed(pair.handle), 0);
  pair.closePeer();
  // The "x" is still unread at this point, and the close is reported all the same.
  EXPECT_EQ(eipc_peer_closed(pair.handle), 1);
  int error = 0;  // a send to it fails, and raises no SIGPIPE that would end the process
  EXPECT_EQ(eipc_send(pair.handle, "abcdef", 6, EIPC_DATA, 0, &error), -1);
  EXPECT_EQ(error, EIPC_ESYSCALL);
}

TEST(Eipc, ServerOnPortZeroAcceptsAndReportsItsPort) {
  int error = 0;
  // Port 0 lets the system choose a free port, so the test does not depend on a fixed number.
  eipc_handle *server = eipc_create_remote_server(htonl(INADDR_LOOPBACK), 0, 5, &error);
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(fcntl(server->fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  unsigned short port = 0;
  // The port comes back in network byte order, the order in which the client call below takes it.
  ASSERT_EQ(eipc_query(server, &port, &error), 0);
  EXPECT_NE(port, 0);
  EXPECT_EQ(eipc_accept(server, &error), nullptr);  // nothing came within the wait
  EXPECT_EQ(error, EIPC_ESYSCALL);
  // The connect succeeds before the accept is called, because the listening socket queues the
  // connection.
  eipc_handle *client = eipc_create_remote_client(htonl(INADDR_LOOPBACK), port, &error);
  ASSERT_NE(client, nullptr);
  eipc_handle *accepted = eipc_accept(server, &error);
  ASSERT_NE(accepted, nullptr);
  ASSERT_NE(accepted->peer, nullptr);
  EXPECT_EQ(accepted->peer->sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  ASSERT_EQ(eipc_send(client, "abc", 3, EIPC_DATA, 0, &error), 0);
  char *payload = nullptr;
  long length = 0;
  // Both start at -1, so the check of kind below shows that the receive stored it.
  int kind = -1, type = -1;
  ASSERT_EQ(eipc_recv(accepted, &payload, &length, &kind, &type, &error), 0);
  EXPECT_EQ(std::string(payload, size_t(length)), "abc");
  EXPECT_EQ(kind, EIPC_DATA);
  doFree(payload);
  // A taken port is refused; a connect to a closed port is 67.
  EXPECT_EQ(eipc_create_remote_server(htonl(INADDR_LOOPBACK), port, 5, &error), nullptr);
  EXPECT_EQ(error, EIPC_EADDRINUSE);
  eipc_destroy_handle(accepted);
  eipc_destroy_handle(client);
  // The server has to be gone before the next connect, which needs a port that nobody listens on.
  eipc_destroy_handle(server);
  EXPECT_EQ(eipc_create_remote_client(htonl(INADDR_LOOPBACK), port, &error), nullptr);
  EXPECT_EQ(error, EIPC_ECLOSED);
}

TEST(Eipc, BindTakesTheFirstFreePortOfARangeList) {
  int error = 0;
  // This server stays open to keep its port occupied, so the first port of the range is known to
  // be taken.
  eipc_handle *taken = eipc_create_remote_server(htonl(INADDR_LOOPBACK), 0, 1, &error);
  unsigned short port = 0;
  ASSERT_EQ(eipc_query(taken, &port, &error), 0);
  // The query gives network order, while the range text needs the plain number.
  const unsigned short first = ntohs(port);
  if (first >= 65535) GTEST_SKIP() << "no room above the free port";
  const std::string text = std::to_string(first) + "-" + std::to_string(first + 1);
  unsigned short *ranges = range_new(text.c_str());
  ASSERT_NE(ranges, nullptr);
  eipc_handle *other = eipc_new_handle();
  other->fd = socket(AF_INET, SOCK_STREAM, 0);
  other->kind = EIPC_REMOTE;
  // A plain condition, not an assertion: another process may hold the second port, and then the
  // bind fails for a reason this test does not judge.
  if (eipc_bind(other, htonl(INADDR_LOOPBACK), 0, ranges, &error) == 0) {
    other->port = 0;
    ASSERT_EQ(eipc_query(other, &port, &error), 0);
    EXPECT_EQ(ntohs(port), first + 1);
  }
  doFree(ranges);
  eipc_destroy_handle(other);
  eipc_destroy_handle(taken);
}

TEST(Eipc, PollSetGrowsAndReportsReadiness) {
  eipc_input_init();
  // Pointers, because a copied Pair would destroy its handle and close its descriptor a second
  // time.
  std::vector<Pair *> pairs;
  for (int i = 0; i < 25; ++i) {
    pairs.push_back(new Pair);
    eipc_set_input(pairs.back()->handle, EIPC_INPUT);
  }
  pairs[17]->write("x");
  const struct timeval wait = {1, 0};
  EXPECT_EQ(eipc_poll(&wait), 1);
  // Readiness is kept per handle from the last poll; number 17 alone had input.
  for (int i = 0; i < 25; ++i) EXPECT_EQ(eipc_check_input(pairs[size_t(i)]->handle, EIPC_INPUT), i == 17) << i;
  eipc_clear_input(pairs[17]->handle, EIPC_INPUT);
  EXPECT_EQ(eipc_check_input(pairs[17]->handle, EIPC_INPUT), 0);  // no entry left
  // Each handle leaves the set before it is destroyed, so the set does not keep a dead one. Number
  // 17 is cleared a second time here.
  for (Pair *pair : pairs) {
    eipc_clear_input(pair->handle, EIPC_INPUT);
    delete pair;
  }
  eipc_input_init_close();
}

TEST(Eipc, ChecksumOfAPacketWithItsChecksumIsZero) {
  unsigned char packet[32] = {8, 0, 0, 0, 0x12, 0x34, 0, 1, 'Y', 'R', 'N', ' ', 'p', 'i', 'n', 'g'};
  // The checksum field is still zero here. Once the complement of the sum is stored in it, the sum
  // over the whole packet has all bits set, and its complement is 0.
  const unsigned short sum = in_cksum(packet, sizeof packet);
  memcpy(packet + 2, &sum, 2);
  EXPECT_EQ(in_cksum(packet, sizeof packet), 0);
  const unsigned char odd[3] = {0x01, 0x02, 0x03};  // the odd byte counts as its value
  unsigned short pair;
  memcpy(&pair, odd, 2);
  // On a little-endian machine the pair is 0x0201; adding 0x03 gives 0x0204, whose complement is
  // 0xFDFB.
  EXPECT_EQ(in_cksum(odd, 3), static_cast<unsigned short>(~(pair + 0x03)));
  EXPECT_EQ(ed_ping(htonl(INADDR_LOOPBACK), 0), 1);  // no time-out: reachable, nothing sent
}

TEST(Eipc, RangeLists) {
  // One bad element refuses the whole text: a port that is too low (80) or too high (70000), a
  // reversed pair, an empty element or a blank.
  struct Case {
    const char *text;
    std::vector<unsigned short> ports;  // empty: no list
  } cases[] = {{"1024-1026,2000", {1024, 1025, 1026, 2000}},
               {"5000", {5000}},
               {"80-90", {}},
               {"2000-1999", {}},
               {"1024-70000", {}},
               {"1024,,2000", {}},
               {"1024 ,2000", {}},
               {"", {}},
               {"12345678901", {}}};
  for (const Case &c : cases) {
    unsigned short *list = range_new(c.text);
    EXPECT_EQ(range_valid(c.text), !c.ports.empty()) << c.text;
    std::vector<unsigned short> walked;
    // 0 ends the walk, so a refused text must give 0 at once. The step crosses from one pair to
    // the next: 1026 is followed by 2000.
    for (unsigned short port = range_first(list); port; port = range_next(list, port)) walked.push_back(port);
    EXPECT_EQ(walked, c.ports) << c.text;
    doFree(list);
  }
  unsigned short *list = range_new("1024-1026");
  EXPECT_EQ(range_next(list, 3000), 0);  // a port in no pair
  doFree(list);
}

TEST(Eipc, EntryPointsThatOnlyTrace) {
  // Holding the entries as pointers of one type also makes the compiler check that they take no
  // arguments and return int.
  for (int (*entry)() : {eipc_local_accept, eipc_fd_get_set, eipc_recv_poll, eipc_default_set_input,
                         eipc_default_clear_input, eipc_default_check_input, eipc_default_fd_get_set, eipc_cancel_accept,
                         eipc_shutdown_hard, eipc_timed_send, eipc_timed_recv, eipc_new_remote_client_init,
                         eipc_timed_accept, eipc_create_new_remote_client, eipc_create_new_remote_server,
                         eipc_new_remote_server_init, eipc_create_privileged_remote_client, eipc_protocol_init})
    EXPECT_EQ(entry(), 0);
}

}  // namespace
