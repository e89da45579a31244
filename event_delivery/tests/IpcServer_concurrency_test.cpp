// The IPC server layer: the pool's iterators and admission limit, the evaluation of payloads
// into events, and reception from connections in a pool, including hostile peers, a peer that
// stops inside a message, and the accept thread's stop.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "event_delivery/ipc/server/EdcIpc.h"
#include "event_delivery/ipc/server/Evmsg.h"
#include "event_delivery/lib/Memory.h"
#include "event_delivery/lib/Utf8.h"
#include "event_delivery/tests/EdHome.h"
#include "platform/base/VirtualClock.h"

namespace {

using namespace std::chrono;

// Drives the server layer from the peer's side and from the receiving side within one process.
// Pool and payload tests call their functions directly; the Reception tests start a listening
// server with its accept thread, connect over loopback, write framed bytes and run the receive
// passes themselves. The accept thread and the test share the pool, so the fixture's helpers take
// lock_ around their work on it. A new connection shows up in the pool only some time after
// connect, which is why tests wait on count() before they go on.
std::string word(unsigned value) {
  value = htonl(value);
  return std::string(reinterpret_cast<const char *>(&value), 4);
}

// The header is 36 bytes: 8 of magic, of which the argument must supply at least that many, and
// seven words in network byte order. The sixth word is the payload size and the seventh that size
// capped at 4. An 8-byte payload thus makes a message of 44 bytes.
std::string message(const std::string &payload, const char *magic = "<START>>", unsigned kind = 0) {
  return std::string(magic, 8) + word(kind) + word(0) + word(0) + word(kind) + word(0) +
         word(static_cast<unsigned>(payload.size())) + word(payload.size() < 4 ? unsigned(payload.size()) : 4) + payload;
}

char *copy(const std::string &text) {
  // The extra byte gives even an empty text a block, since doMalloc returns null for size 0.
  auto *bytes = static_cast<char *>(doMalloc(text.size() + 1));
  memcpy(bytes, text.data(), text.size());
  return bytes;
}

// Two iterators stand on one pool while elements are freed under them. The outer one must neither
// skip nor repeat an element when its current one goes, and the watcher must not stay on a freed
// one.
TEST(Pool, ShuttingDownEveryElementInOneBrowseVisitsEachOnce) {
  EDC_pool *pool = EDC_init_pool(sizeof(int));
  for (int i = 0; i < 7; ++i) *static_cast<int *>(EDC_alloc_pool_elt(pool)) = i;
  EDC_pool_iterator *outer = EDC_init_pool_browse(pool);
  EDC_pool_iterator *watcher = EDC_init_pool_browse(pool);
  EDC_pool_browse_next(watcher);
  EDC_pool_browse_next(watcher);  // on element 1
  std::vector<int> visited;
  while (auto *element = static_cast<int *>(EDC_pool_browse_next(outer))) {
    visited.push_back(*element);
    if (*element % 2 == 0 || *element == 1) EDC_free_pool_elt(pool, element);
  }
  EXPECT_EQ(visited, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
  // Elements 0, 1, 2, 4 and 6 were freed, which leaves 3 and 5.
  EXPECT_EQ(EDC_get_pool_count(pool), 2);
  EXPECT_EQ(*static_cast<int *>(EDC_pool_browse_next(watcher)), 3);  // moved back past its deletions
  EDC_free_pool_iterator(watcher);
  EDC_free_pool_iterator(outer);
  EDC_destroy_pool(pool);
}

class Admission : public EdHome {};

TEST_F(Admission, AcceptWaitsAtTheMaximumAndResumesAtTheThreshold) {
  // The threshold is the percentage of the maximum, rounded down and kept between 1 and the
  // maximum less one: 128 at 80 percent is 102.4 and gives 102, 10 at 0 percent gives 1, and 10 at
  // 100 percent gives 9.
  struct Case {
    int maximum, percent, threshold;
  } cases[] = {{10, 50, 5}, {10, 0, 1}, {10, 100, 9}, {128, 80, 102}};
  for (const Case &c : cases) {
    EDC_pool *pool = EDC_init_pool_safe(sizeof(int), c.maximum, c.percent);
    EXPECT_EQ(EDC_pool_resume_threshold(pool), c.threshold) << c.maximum << "@" << c.percent;
    std::vector<void *> elements;
    // Fills the pool to its maximum, because below it the wait would return without blocking.
    for (int i = 0; i < c.maximum; ++i) elements.push_back(EDC_alloc_pool_elt(pool));
    std::atomic<bool> resumed{false}, waiting{false};
    std::thread accept([&] {
      // Asked before each wait whether it goes on: so it tells that it waits.
      EDC_pool_safety_wait(
          pool,
          [](void *flag) {
            *static_cast<std::atomic<bool> *>(flag) = true;
            // A nonzero answer lets the wait go on.
            return 1;
          },
          &waiting);
      resumed = true;
    });
    // Elements may be freed only once the thread is known to wait; otherwise it could find room at
    // once and the wait would go untested.
    ASSERT_TRUE(waitFor([&] { return waiting.load(); }));
    // Stops one element above the threshold. With 10 at 50 percent it frees down to 6, and the
    // single free after the wake reaches 5 and ends the wait. With a threshold of 9 the loop does
    // not run at all.
    while (static_cast<int>(elements.size()) > c.threshold + 1) {
      EDC_free_pool_elt(pool, elements.back());
      elements.pop_back();
      EDC_pool_safety_signal(pool);
    }
    EDC_pool_wake(pool);  // a wake above the threshold does not end the wait
    EXPECT_FALSE(resumed.load());
    EDC_free_pool_elt(pool, elements.back());
    elements.pop_back();
    EDC_pool_safety_signal(pool);
    accept.join();
    EXPECT_TRUE(resumed.load());
    EDC_destroy_pool(pool);
  }
  EDC_pool *unlimited = EDC_init_pool_safe(sizeof(int), 0, 50);
  for (int i = 0; i < 3; ++i) EDC_alloc_pool_elt(unlimited);
  EDC_pool_safety_wait(unlimited, nullptr, nullptr);  // no maximum: no wait
  EDC_destroy_pool(unlimited);
}

TEST(Evmsg, PayloadsBecomeEvents) {
  // The events column is the result without the bound, the bounded column the result with it.
  // Pieces without a closing \x01, very short pieces such as ab and whatever follows a zero byte
  // are left out. With a maximum of 8, the first event has 7 bytes and stays, while the second has
  // 12 and is missing from the bounded result.
  struct Case {
    std::string payload;
    long maximum;
    std::string events, bounded;
  } cases[] = {
      {"\x03" "abc\x01hello\x01", 0, "hello\x01", "hello\x01"},
      {"\x03" "no separator", 0, "", ""},
      {"\x03" "A;END\n\x01" "ab\x01" "B;x;END\n\x01tail", 0, "A;END\n\x01" "B;x;END\n\x01", "A;END\n\x01" "B;x;END\n\x01"},
      {"\x03" "A;END\n\x01" "B;long;END\n\x01", 8, "A;END\n\x01" "B;long;END\n\x01", "A;END\n\x01"},
      {std::string("\x03" "A;END\n\x01\0B;END\n\x01", 16), 0, "A;END\n\x01", "A;END\n\x01"},
      {"plain;END\n\x01", 0, "plain;END\n\x01", "plain;END\n\x01"},
  };
  mok_utf8_init(nullptr);
  for (const Case &c : cases) {
    long length = -1;
    char *events = evmsg_evaluate(copy(c.payload), long(c.payload.size()), c.maximum, &length);
    // A null result stands for no events, so it compares equal to the empty text.
    EXPECT_EQ(events ? std::string(events, size_t(length)) : "", c.events) << c.payload;
    doFree(events);
    // Needs a fresh copy, because the first call was given the earlier block and only its result
    // is freed here.
    events = evmsg_evaluate_wb(copy(c.payload), long(c.payload.size()), c.maximum, &length);
    EXPECT_EQ(events ? std::string(events, size_t(length)) : "", c.bounded) << c.payload;
    doFree(events);
    int status = -1;
    // Reports 1 with status 2 exactly in the cases where the bound removes an event, and 0 with
    // status 0 otherwise.
    EXPECT_EQ(evmsg_evaluate_int(c.payload.data(), long(c.payload.size()), c.maximum, &status),
              c.events != c.bounded);
    EXPECT_EQ(status, c.events != c.bounded ? 2 : 0);
  }
}

// A pool with one listening server on loopback and its accept thread.
class Reception : public EdHome {
 protected:
  // The limit comes from maximum_, so a derived fixture has to set it before calling this.
  void SetUp() override {
    EdHome::SetUp();
    ASSERT_EQ(EDC_IPC_init_safe(&pool_, maximum_, 50), 0);
    lock_ = createLock("test");
    // port_ goes in as 0 and comes back as the port that connect() uses.
    server_ = EDC_IPC_create_server(htonl(INADDR_LOOPBACK), &port_, 50);
    ASSERT_NE(server_, nullptr);
    server_->non_blocking = 1;
    // The thread gets the address of server_, not its value, so it can see the pointer being
    // cleared. The arguments are a member because the thread uses them after this method has
    // returned.
    args_ = {pool_, &server_, lock_, nullptr, nullptr, 0, EDC_RECEPTION, nullptr, createCondition(), nullptr};
    ASSERT_EQ(runThread(EdcIpcAcceptThread, &args_), 0);
  }
  // The accept thread ends first, so no connection is added while the pool is taken down. The
  // condition and the lock go last because that thread uses them.
  void TearDown() override {
    stopServer();
    EDC_IPC_shutdown_all(pool_);
    EDC_IPC_uninit(&pool_);
    destroyCondition(args_.ended);
    destroyLock(lock_);
    EdHome::TearDown();
  }
  void stopServer() {
    // Clearing the pointer in one atomic step tells the accept thread to stop and turns a second
    // call into a no-op, which matters when a test stops the server before TearDown does.
    eipc_handle *server = __atomic_exchange_n(&server_, static_cast<eipc_handle *>(nullptr), __ATOMIC_ACQ_REL);
    if (!server) return;
    // The thread may be waiting for room in the pool or on the listening socket, so both are
    // woken. The handle is destroyed only after the thread has reported its end.
    EDC_pool_wake(pool_);
    eipc_shutdown(server);
    waitOnCondition(args_.ended);
    EDC_IPC_destroy_server(server);
  }
  int connect() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in at {};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = htons(port_);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&at), sizeof at), 0);
    return fd;
  }
  // When the message in progress of some connection began; 0 for none.
  long long stalledSince() {
    takeLock(lock_);
    // With several unfinished messages, the last one browsed gives the result.
    long long since = 0;
    EDC_pool_iterator *iterator = EDC_init_pool_browse(pool_);
    while (auto *record = static_cast<EDC_IPC_record *>(EDC_pool_browse_next(iterator)))
      if (record->started_ms) since = record->started_ms;
    EDC_free_pool_iterator(iterator);
    releaseLock(lock_);
    return since;
  }
  int count() {
    takeLock(lock_);
    int n = EDC_get_pool_count(pool_);
    releaseLock(lock_);
    return n;
  }
  // One receive pass, as the socket transport makes it.
  std::string receive() {
    const struct timeval wait = {0, 100000};
    takeLock(lock_);
    // Runs before the wait for data, so a stalled connection is ended even in a pass in which
    // nothing arrives.
    EDC_IPC_end_stalled(pool_);
    std::string got;
    if (EDC_IPC_timedIsReady_q(&wait, pool_) > 0) {
      long length = 0;
      // The pass returns empty text for no data, for a message still incomplete and for a payload
      // without events alike.
      if (char *events = EDC_IPC_recv(pool_, 0, 0, &length)) {
        got.assign(events, size_t(length));
        doFree(events);
      }
    }
    releaseLock(lock_);
    return got;
  }
  // Receives until the text came, at most a few seconds.
  bool receives(const std::string &expected) {
    // Compares the whole result of one pass, and text from passes that do not match is dropped.
    return waitFor([&] { return receive() == expected; }, milliseconds(5000));
  }
  // Receives until the connection of fd was ended from this side.
  bool closedByPeer(int fd) {
    char byte;
    return waitFor(
        [&] {
          // The test is the receiving side itself, so without these passes nothing would read the
          // bad message and end the connection.
          receive();
          // An orderly end reads as 0, while an open connection without data gives -1.
          return recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
        },
        milliseconds(5000));
  }

  int maximum_ = 0;
  EDC_pool *pool_ = nullptr;
  Lock *lock_ = nullptr;
  unsigned short port_ = 0;
  eipc_handle *server_ = nullptr;
  EDC_accept_args args_{};
};

// Each hostile peer ends at most its own connection; a good peer beside it goes on.
TEST_F(Reception, HostilePeersEndOnlyTheirOwnConnection) {
  // ends says whether the server must drop the peer. The huge length case sends only the 36 header
  // bytes, announcing one byte over the limit, so the refusal cannot depend on the payload
  // arriving.
  struct Case {
    const char *name;
    std::string bytes;
    bool ends;
  } cases[] = {{"bad magic", message("\x03" "A;END\n\x01", "<BEGIN>>"), true},
               {"huge length", message(std::string(EIPC_DEFAULT_RECEIVE_LIMIT + 1, 'x')).substr(0, 36), true},
               {"control message", message("x", "<CNTL>>>", 1), true},
               {"end of communication", message("", "<START>>", 1), true},
               {"zero length", message(""), false},
               {"short events only", message("\x03" "ab\x01" "cd\x01"), false},
               {"no separator", message("\x03" "A;END\n"), false},
               {"invalid UTF-8 without mark", message("\xff\xfe;END\n\x01"), false}};
  mok_utf8_init(nullptr);
  int good = connect();
  ASSERT_TRUE(waitFor([&] { return count() == 1; }));
  for (const Case &c : cases) {
    int hostile = connect();
    ASSERT_TRUE(waitFor([&] { return count() == 2; })) << c.name;
    ASSERT_EQ(::write(hostile, c.bytes.data(), c.bytes.size()), ssize_t(c.bytes.size()));
    // Carries the case's name, so an event left over from an earlier case cannot pass for this
    // one.
    const std::string event = std::string("\x03") + c.name + ";END\n\x01";
    const std::string framed = message(event);
    ASSERT_EQ(::write(good, framed.data(), framed.size()), ssize_t(framed.size()));
    // The expected text lacks the leading \x03, which evaluation removes.
    EXPECT_TRUE(receives(event.substr(1))) << c.name;
    if (c.ends) {
      EXPECT_TRUE(closedByPeer(hostile)) << c.name;
      EXPECT_TRUE(waitFor([&] { return count() == 1; })) << c.name;
    }
    close(hostile);
    // Peers that the server kept are gone only after a pass notices the close. The count must be
    // back at 1 before the next case waits for 2.
    ASSERT_TRUE(waitFor([&] {
      receive();
      return count() == 1;
    })) << c.name;
  }
  close(good);
}

TEST_F(Reception, AStalledHalfMessageEndsOnlyItsConnectionAfterTheBound) {
  dorv_base::VirtualClock clock;
  // Set before the peers connect, so the start of the half message is taken from this clock.
  dorv_base::setProcessClock(&clock);
  int stalled = connect(), good = connect();
  ASSERT_TRUE(waitFor([&] { return count() == 2; }));
  // 20 bytes end inside the 36-byte header, so not even the length has arrived.
  const std::string half = message("\x03" "S;END\n\x01").substr(0, 20);
  ASSERT_EQ(::write(stalled, half.data(), half.size()), ssize_t(half.size()));
  ASSERT_TRUE(waitFor([&] {  // the stalled connection's half message is taken in
    receive();
    return stalledSince() != 0;
  }));
  const std::string framed = message("\x03" "G;END\n\x01");
  ASSERT_EQ(::write(good, framed.data(), framed.size()), ssize_t(framed.size()));
  EXPECT_TRUE(receives("G;END\n\x01"));  // the stalled peer holds nobody up
  // One second short of the bound the connection survives a pass; at exactly the bound the next
  // pass ends it.
  clock.advance(seconds(EDC_STALL_SECONDS - 1));
  receive();
  EXPECT_EQ(count(), 2);
  clock.advance(seconds(1));
  receive();
  EXPECT_EQ(count(), 1);
  EXPECT_TRUE(closedByPeer(stalled));
  dorv_base::setProcessClock(nullptr);
  close(stalled);
  close(good);
}

class SmallReception : public Reception {
 protected:
  void SetUp() override {
    // Has to precede the base SetUp, which creates the pool with this value.
    maximum_ = 2;
    Reception::SetUp();
  }
};

// With the pool full, the accept thread waits; its stop must not wait for the pool.
TEST_F(SmallReception, StopEndsAnAcceptWaitingAtTheLimit) {
  int first = connect(), second = connect();
  ASSERT_TRUE(waitFor([&] { return count() == 2; }));
  int third = connect();  // queued by the system, not accepted
  // Returns only once the accept thread has ended, so a thread stuck at the limit would hang the
  // test here.
  stopServer();
  EXPECT_EQ(count(), 2);
  close(first);
  close(second);
  close(third);
}

TEST(ReqShutdown, ZeroWhenThePeerCloses) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  eipc_handle *handle = eipc_new_handle();
  handle->fd = ends[0];
  std::thread peer([&] {
    char byte;
    EXPECT_EQ(recv(ends[1], &byte, 1, MSG_DONTWAIT), -1);  // the empty end message sends nothing
    close(ends[1]);
  });
  // Joining first makes sure the peer's end is closed before the shutdown request looks for it.
  peer.join();
  EXPECT_EQ(EDC_IPC_req_shutdown(handle), 0);
  eipc_destroy_handle(handle);
}

}  // namespace
