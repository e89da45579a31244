// The cache controller: the flush-rate pause, the send thread's packets, cache filters while
// the connection is down, truncation of an emptied cache, appends into a busy ring, and the
// flush routines.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "event_delivery/cache/CacheController.h"
#include "event_delivery/lib/ClientInterface.h"
#include "event_delivery/tests/EdHome.h"

namespace {

// A transport kind that records what it is given and is up or down as the test says.
struct Sends {
  std::mutex lock;
  std::vector<std::string> seen;
  std::atomic<bool> up{true};
  std::vector<std::string> taken() {
    std::lock_guard<std::mutex> hold(lock);
    return seen;
  }
};
Sends gSends;

void setForTest(Transport *transport) {
  transport->create = transport->init = [](TransportInfo *) -> int { return TR_OK; };
  transport->open = transport->close = transport->destroy = [](TransportInfo *) { return 0; };
  transport->receive = [](TransportInfo *, TransportData *) { return 0; };
  transport->send = [](TransportInfo *, TransportData *data) {
    if (!gSends.up) return 0;
    std::lock_guard<std::mutex> hold(gSends.lock);
    gSends.seen.emplace_back(data->data, data->size);
    return data->size;
  };
  transport->connection_status = nullptr;
}

std::string event(size_t length, char fill) {
  std::string text(length - 6, fill);
  text[0] = 'C';
  text[1] = ';';
  return text + ";END\n\x01";
}

class CacheControl : public EdHome {
 protected:
  void SetUp() override {
    EdHome::SetUp();
    previous_ = tc_set_transport_setter(TT_PVN, setForTest);
    std::lock_guard<std::mutex> hold(gSends.lock);
    gSends.seen.clear();
    gSends.up = true;
  }
  void TearDown() override {
    tc_set_transport_setter(TT_PVN, previous_);
    EdHome::TearDown();
  }
  mok_handle *handle(const std::string &extra) {
    write("/etc/cc.conf", "TransportList=t\ntType=PVN\nBufEvtPath=/var/cache/cc\n" + extra);
    return mok_create_handle_c("/etc/cc.conf", nullptr, 0, 0, 2, 0);
  }
  TransportSetter previous_ = nullptr;
};

TEST(FlushRate, PausesAreAFunctionOfTheRate) {
  struct Case {
    int rate, period, events, pause;
  } cases[] = {{0, 0, 0, 0}, {30, 2, 1, 2}, {40, 2, 1, 2}, {45, 1, 1, 1}, {120, 1, 2, 1}, {150, 1, 3, 1}};
  for (const Case &c : cases) {
    EXPECT_EQ(cc_flush_period(c.rate), c.period) << c.rate;
    int events, pause;
    flushRate(c.rate, &events, &pause);
    EXPECT_EQ(events, c.events) << c.rate;
    EXPECT_EQ(pause, c.pause) << c.rate;
  }
}

TEST_F(CacheControl, PacketsHoldWholeEventsAndLongOnesGoAlone) {
  mok_handle *h = handle("MaxPacketSize=1000\nEventMaxSize=2000\n");
  ASSERT_NE(h, nullptr);
  std::vector<std::string> events;
  for (char c = 'a'; c <= 'e'; ++c) events.push_back(event(300, c));
  events.push_back(event(1500, 'z'));
  // The events gather in the cache first: the send thread takes no packet while its lock is held.
  takeLock(h->cache.pCC->wrap_lock);
  for (std::string e : events) EXPECT_EQ(mok_put_event(h, e.data()), static_cast<int>(e.size()));
  releaseLock(h->cache.pCC->wrap_lock);
  ASSERT_TRUE(waitFor([] { return gSends.taken().size() == 3; }));
  std::vector<std::string> sent = gSends.taken();
  EXPECT_EQ(sent[0], events[0] + events[1] + events[2]);
  EXPECT_EQ(sent[1], events[3] + events[4]);
  EXPECT_EQ(sent[2], events[5]);
  ASSERT_TRUE(waitFor([&] { return read("/var/cache/cc").empty(); }));  // an emptied cache is truncated
  mok_destroy_handle(h);
}

TEST_F(CacheControl, CacheFiltersDecideWhileTheConnectionIsDown) {
  gSends.up = false;
  mok_handle *h = handle("FilterCache:Class=Noise\n");
  ASSERT_NE(h, nullptr);
  std::string first = "Keep;n=1";
  ASSERT_GT(mok_put_event(h, first.data()), 0);
  ASSERT_TRUE(waitFor([&] {
    takeLock(h->cache.pCC->lock);
    int available = h->cache.pCC->connectionAvailable;
    releaseLock(h->cache.pCC->lock);
    return available == 0;
  }));
  std::string noise = "Noise;n=2;END\n\x01", kept = "Keep;n=3;END\n\x01";
  EXPECT_EQ(cc_put(h->cache.pCC, noise.c_str()), 0);
  EXPECT_EQ(cc_put(h->cache.pCC, (noise + kept).c_str()), static_cast<int>(kept.size()));
  gSends.up = true;
  ASSERT_TRUE(waitFor([] { return gSends.taken().size() == 2; }));
  EXPECT_EQ(gSends.taken(), (std::vector<std::string>{"Keep;n=1;END\n\x01", kept}));
  mok_destroy_handle(h);
}

TEST_F(CacheControl, EventsAreTakenOneAtATimeInOrder) {
  mok_handle *h = handle("");
  ASSERT_NE(h, nullptr);
  std::vector<std::string> expected;
  for (int i = 0; i < 50; ++i) {
    std::string e = "E;n=" + std::to_string(i);
    expected.push_back(e + ";END\n\x01");
    ASSERT_GT(mok_put_event(h, e.data()), 0);
  }
  ASSERT_TRUE(waitFor([] { return gSends.taken().size() == 50; }));
  EXPECT_EQ(gSends.taken(), expected);
  EXPECT_EQ(mok_flushing_cache(h), 0);
  mok_destroy_handle(h);
}

// A small ring that the submitter keeps full while the send thread keeps taking: appends that
// wrap into the region being read, or drop the oldest events, wait for the wrap lock, which the
// busy send thread leaves to them. Every put gets in, and what goes out keeps its order and
// ends with the last event.
TEST_F(CacheControl, AppendsIntoABusyRingGetInAndOrderHolds) {
  mok_handle *h = handle("BufEvtMaxSize=8\n");
  ASSERT_NE(h, nullptr);
  constexpr int EVENTS = 3000;
  std::vector<std::string> expected;
  for (int i = 0; i < EVENTS; ++i) {
    std::string e = event(300, 'x');
    std::string number = std::to_string(100000 + i);
    e.replace(2, number.size(), number);
    expected.push_back(e);
    ASSERT_GT(mok_put_event(h, e.data()), 0) << i;
  }
  ASSERT_TRUE(waitFor([&] {
    std::vector<std::string> sent = gSends.taken();
    return !sent.empty() && sent.back() == expected.back();
  }));
  size_t next = 0;
  for (const std::string &sent : gSends.taken()) {
    while (next < expected.size() && expected[next] != sent) ++next;
    ASSERT_LT(next, expected.size()) << "sent out of order or twice: " << sent.substr(0, 8);
    ++next;
  }
  mok_destroy_handle(h);
}

TEST_F(CacheControl, FlushRoutinesEmptyACacheFileThroughTheTransport) {
  write("/etc/cc.conf", "TransportList=t\ntType=PVN\nBufferEvents=NO\nBufEvtPath=/var/cache/old\n");
  mok_handle *h = mok_create_handle_c("/etc/cc.conf", nullptr, 0, 0, 2, 0);
  ASSERT_NE(h, nullptr);
  for (const char *packets : {"0", "40"}) {
    mok_agent_setenv_r(h, "MaxPacketSize", packets);
    event_cache cache;
    cache.pCC = nullptr;
    cache_constructor(&cache);
    ASSERT_TRUE(cache_open_file(&cache, "/var/cache/old", 8192, 1));
    for (const char *e : {"A;END\n\x01", "B;END\n\x01", "C;END\n\x01"}) {
      cache_append_event(&cache, e);
      cache_sync(&cache, 0);
    }
    cache_destructor(&cache);
    {
      std::lock_guard<std::mutex> hold(gSends.lock);
      gSends.seen.clear();
    }
    EXPECT_EQ(mok_flush_events_from_file(h, nullptr), 3) << packets;
    EXPECT_EQ(read("/var/cache/old"), "") << packets;
    std::string all;
    for (const std::string &sent : gSends.taken()) all += sent;
    EXPECT_EQ(all, "A;END\n\x01" "B;END\n\x01" "C;END\n\x01") << packets;
  }
  mok_destroy_handle(h);
}

}  // namespace
