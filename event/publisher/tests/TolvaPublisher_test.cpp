// The publisher's front object: the mask handshake, event copies dropped by the publisher
// thread, and the stop.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "event/publisher/EventCopy.h"
#include "event/publisher/TolvaPublisher.h"
#include "event/publisher/testing/EventVectors.h"

namespace {

// A minimal well-formed vector: mark, a word, the length, and a word that makes the XOR 0.
std::vector<uint32_t> vector16() {
  std::vector<uint32_t> v{0x12345678, 7, 16, 0};
  v[3] = v[0] ^ v[1] ^ v[2];
  return v;
}

TEST(EventCopy, OnlyCompleteVectorsAreCopied) {
  std::vector<uint32_t> good = vector16();
  EXPECT_EQ(EventCopy::checkedLength(good.data()), 16u);
  std::vector<uint32_t> badSum = good;
  badSum[1] ^= 1;
  EXPECT_EQ(EventCopy::checkedLength(badSum.data()), 0u);
  std::vector<uint32_t> badMark = good;
  badMark[0] = 0;
  EXPECT_EQ(EventCopy::checkedLength(badMark.data()), 0u);
  std::vector<uint32_t> shortLength{0x12345678, 0, 4, 0};
  EXPECT_EQ(EventCopy::checkedLength(shortLength.data()), 0u);
  EXPECT_EQ(EventCopy::checkedLength(nullptr), 0u);
}

TEST(TolvaPublisher, GetPublishersWaitsForTheFirstSetting) {
  TolvaPublisher publisher(nullptr);
  std::atomic<int32_t> seen{-2};
  std::thread reader([&] { seen = publisher.getPublishers(); });
  publisher.setPublishers(0);
  reader.join();
  EXPECT_EQ(seen.load(), 0);
  publisher.setPublishers(3);
  EXPECT_EQ(publisher.getPublishers(), 3);
}

TEST(TolvaPublisher, AStopWithoutAMaskEndsTheThreadAndItsEvents) {
  TolvaPublisher publisher(nullptr);
  std::thread thread([&] { publisher.startPublish(); });
  std::vector<unsigned char> event = pub_testing::eventVector("D", {{2, 1, {}}});
  publisher.publish(event.data());  // waits for the thread's queue, then waits there for a mask
  std::vector<uint32_t> broken = vector16();
  publisher.publish(broken.data());  // well-formed words but no data vector: ignored
  publisher.stopPublish();           // releases the wait: no mask will come
  thread.join();
  EXPECT_FALSE(publisher.queue()->started());
  EXPECT_EQ(publisher.getPublishers(), 0);
}

TEST(TolvaPublisher, TheBridgeRegistersItself) {
  struct Bridge : TOLVA_KARV_PUB {
    void registerPub(TolvaPublisher *p) override { registered = p; }
    TolvaPublisher *registered = nullptr;
  } bridge;
  TolvaPublisher publisher(nullptr);
  publisher.registerCallback(&bridge);
  EXPECT_EQ(bridge.registered, &publisher);
  EXPECT_EQ(publisher.bridge(), &bridge);
}

}  // namespace
