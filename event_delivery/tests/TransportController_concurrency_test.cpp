// The transport controller over a test operation table: fail-over along the list, the retry
// settings of the first transport, the restart from the primary, gets over the list and the
// receiver's packet size.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "event_delivery/lib/ClientInterface.h"
#include "event_delivery/tests/EdHome.h"
#include "event_delivery/transport/TransportController.h"
#include "platform/base/VirtualClock.h"

namespace {

using namespace std::chrono;

// A transport kind whose channel says how it behaves: "up" sends, "down" fails; it records
// each attempt with the virtual time.
struct Attempts {
  // Guards seen, which the sending thread appends to while the test thread polls count().
  std::mutex lock;
  std::vector<std::pair<std::string, long>> seen;
  // Atomic because create reads it without taking the lock.
  std::atomic<bool> createFails{false};
  size_t count() {
    std::lock_guard<std::mutex> hold(lock);
    return seen.size();
  }
};
Attempts gAttempts;

// A transport without channels yields an empty name. That name holds no "up", so its send fails.
std::string channelOf(TransportInfo *info) { return info->channel_count ? info->channel_ids[0] : ""; }

// Fills the whole operation table with captureless lambdas. init answers TR_OK, which makes the
// controller mark the item active, so later puts go straight to send without creating the
// transport again.
void setForTest(Transport *transport) {
  transport->create = [](TransportInfo *) -> int { return gAttempts.createFails ? TR_FAILED : TR_OK; };
  transport->init = [](TransportInfo *) -> int { return TR_OK; };
  transport->open = transport->close = transport->destroy = [](TransportInfo *) { return 0; };
  transport->receive = [](TransportInfo *, TransportData *) { return 0; };
  transport->send = [](TransportInfo *info, TransportData *data) {
    std::string channel = channelOf(info);
    // Whole seconds of the process clock, so under a VirtualClock the recorded times are exact and
    // can be compared for equality.
    long now = duration_cast<seconds>(dorv_base::processClock().now().time_since_epoch()).count();
    std::lock_guard<std::mutex> hold(gAttempts.lock);
    // Only the part before the underscore is kept: "a_down" is recorded as "a". The attempt is
    // recorded before its outcome is decided, so failed sends count too.
    gAttempts.seen.emplace_back(channel.substr(0, channel.find('_')), now);
    // The full size means the event was sent; 0 means this attempt failed and the walk has to
    // retry or move on.
    return channel.find("up") != std::string::npos ? data->size : 0;
  };
  transport->connection_status = nullptr;
}

class Controller : public EdHome {
 protected:
  void SetUp() override {
    EdHome::SetUp();
    // The setter table is shared by the whole process, so the previous entry is kept and put back
    // in TearDown; otherwise later tests would get this test table for PVN.
    previous_ = tc_set_transport_setter(TT_PVN, setForTest);
    std::lock_guard<std::mutex> hold(gAttempts.lock);
    gAttempts.seen.clear();
    gAttempts.createFails = false;
  }
  void TearDown() override {
    tc_set_transport_setter(TT_PVN, previous_);
    EdHome::TearDown();
  }
  // A send handle over transports named by their channels ("a_down", "b_up", ...).
  mok_handle *handle(const std::vector<std::string> &channels, const std::string &extra = "") {
    // Two strings grow side by side: the TransportList line and the settings of each transport.
    // {"a_down", "b_up"} gives TransportList=t0,t1, then t0Type, t0Channels, t1Type and
    // t1Channels. The extra lines come last and can address a transport as t0, t1 and so on.
    std::string config = "BufferEvents=NO\nTransportList=", list;
    for (size_t i = 0; i < channels.size(); ++i) {
      std::string id = "t" + std::to_string(i);
      config += (i ? "," : "") + id;
      list += id + "Type=PVN\n" + id + "Channels=" + channels[i] + "\n";
    }
    write("/etc/tc.conf", config + "\n" + list + extra);
    return mok_create_handle_c("/etc/tc.conf", nullptr, 0, 0, 2, 0);
  }
  // Hands out the attempts and forgets them, so each call covers only what was sent since the
  // previous call.
  std::vector<std::string> names() {
    std::lock_guard<std::mutex> hold(gAttempts.lock);
    std::vector<std::string> out;
    for (auto &attempt : gAttempts.seen) out.push_back(attempt.first);
    gAttempts.seen.clear();
    return out;
  }
  TransportSetter previous_ = nullptr;
};

// A retry count of 2 means three attempts on "a", the first and two retries, before "b" takes the
// event. The second put shows the same sequence: it does not stay with "b", which worked last
// time.
TEST_F(Controller, PutsFailOverAndStartAtThePrimaryAgain) {
  mok_handle *h = handle({"a_down", "b_up", "c_up"}, "t0RetryCount=2\n");
  ASSERT_NE(h, nullptr);
  std::string event = "A;END";
  // Five bytes of "A;END" plus the newline and the \x01 separator that the put adds make 7.
  EXPECT_EQ(mok_put_event(h, event.data()), 7);
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "a", "a", "b"}));
  EXPECT_EQ(mok_put_event(h, event.data()), 7);
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "a", "a", "b"}));
  mok_destroy_handle(h);
}

TEST_F(Controller, AFailingListGivesUpAfterOnePassEach) {
  for (auto list : {std::vector<std::string>{"a_down"}, std::vector<std::string>{"a_down", "b_down"}}) {
    mok_handle *h = handle(list, "t0RetryCount=1\n");
    ASSERT_NE(h, nullptr);
    std::string event = "A;END";
    EXPECT_EQ(mok_put_event(h, event.data()), -1);
    // One retry makes two attempts per transport: 2 for the single list, 4 for the list of two.
    // The total also shows that the walk does not wrap around to the first transport again.
    EXPECT_EQ(names().size(), 2 * list.size());
    mok_destroy_handle(h);
  }
}

// The values given for t1 must have no effect: "b" is tried twice, not eight times, and its pause
// is 5 seconds, not 1.
TEST_F(Controller, TheFirstTransportsRetrySettingsServeTheWholeWalk) {
  dorv_base::VirtualClock clock;
  // Installed before the handle is made, so that its waits and the recorded times use the virtual
  // clock.
  dorv_base::setProcessClock(&clock);
  const long start = duration_cast<seconds>(clock.now().time_since_epoch()).count();
  mok_handle *h = handle({"a_down", "b_down", "c_up"}, "t0RetryInterval=5\nt1RetryInterval=1\nt1RetryCount=7\n");
  ASSERT_NE(h, nullptr);
  std::atomic<int> result{0};
  // The put blocks in its retry pauses, so it runs on its own thread while this one moves the
  // clock.
  std::thread put([&] {
    std::string event = "A;END";
    result = mok_put_event(h, event.data());
  });
  // Each pause passes once the put waits on it; the next only after the attempt it allowed.
  for (size_t attempts = 1; attempts <= 4; attempts += 2) {
    for (size_t wake = attempts; wake < attempts + 2; ++wake) {
      ASSERT_TRUE(waitFor([&] { return gAttempts.count() >= wake; }));
      // The waits follow the odd attempts: after 1 and 3 the same transport is retried following a
      // pause, while after 2 and 4 the walk goes on to the next transport at once.
      if (wake % 2) {
        // Advancing before the put waits could let it begin its pause from the already moved time,
        // and then nothing would end that pause.
        ASSERT_TRUE(clock.waitForWaiters(1, milliseconds(10000)));
        clock.advance(seconds(5));
      }
    }
  }
  put.join();
  // The clock is a local object, so the process must stop using it before the test returns.
  dorv_base::setProcessClock(nullptr);
  EXPECT_EQ(result.load(), 7);
  std::vector<std::pair<std::string, long>> expected = {
      {"a", start}, {"a", start + 5}, {"b", start + 5}, {"b", start + 10}, {"c", start + 10}};
  // Read without the lock, since the only sending thread has been joined.
  EXPECT_EQ(gAttempts.seen, expected);
  mok_destroy_handle(h);
}

TEST_F(Controller, APrimaryThatFailedToStartIsTriedAgain) {
  gAttempts.createFails = true;
  mok_handle *h = handle({"a_up"});
  ASSERT_NE(h, nullptr);
  // The handle exists although its primary transport could not be created; only its current
  // transport is null.
  EXPECT_EQ(h->current, nullptr);
  std::string event = "A;END";
  EXPECT_EQ(mok_put_event(h, event.data()), -1);
  gAttempts.createFails = false;
  // The failed create left the item inactive, so this put runs create and init again, and they now
  // succeed.
  EXPECT_EQ(mok_put_event(h, event.data()), 7);
  mok_destroy_handle(h);
}

// Each file holds one event, so the first two gets bring one from each transport, in list order,
// and the third finds nothing.
TEST_F(Controller, GetsAskEveryTransportAndLoseNothing) {
  write("one.log", "A;n=1;END\n\x01");
  write("two.log", "B;n=2;END\n\x01");
  write("/etc/tc.conf",
        "BufferEvents=NO\nTransportList=f1,f2\nf1Type=FILE\nf1Channels=c1\nc1FileName=one.log\n"
        "f2Type=FILE\nf2Channels=c2\nc2FileName=two.log\n");
  mok_handle *h = mok_create_handle_c("/etc/tc.conf", nullptr, 0, 0, 2, 1);
  ASSERT_NE(h, nullptr);
  std::vector<std::string> got;
  for (int i = 0; i < 3; ++i) {
    int length = 0;
    char *event = tc_get_f(h, 8192, &length);
    got.push_back(event ? std::string(event, length) : "");
    free(event);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"A;n=1;END\n\x01", "B;n=2;END\n\x01", ""}));
  mok_destroy_handle(h);
}

TEST_F(Controller, ReceiverPacketSize) {
  struct Case {
    const char *config;
    long size;
  } cases[] = {{"", 8192}, {"MaxPacketSize=1000\n", 2000}, {"EventMaxSize=0\n", 0}};
  // The table pins three results: 8192 with no setting, 2000 for a MaxPacketSize of 1000, and 0
  // when EventMaxSize is 0.
  for (const Case &c : cases) {
    mok_handle *h = handle({"a_up"}, c.config);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(tc_receiver_packet_size(h), c.size) << c.config;
    mok_destroy_handle(h);
  }
}

}  // namespace
