// The engine thread against a publisher thread that does not keep up: publish never waits
// on a full queue, the drops are counted, and what was queued is published once the
// publisher goes on. The bound counts the heap the queued events take.
#include <gtest/gtest.h>
#include <malloc.h>

#include <thread>

#include "event/publisher/PubDVSAccess.h"
#include "event/publisher/TolvaPublisher.h"
#include "event/publisher/testing/EventVectors.h"

namespace {

size_t queuedBytes(const std::vector<unsigned char> &event) {
  PubDVSAccess access;
  EXPECT_EQ(access.createDVSAccess(event.data()), 0);
  return TolvaPublisher::queuedBytes(access);
}

// The bytes the allocator has handed out and not had back.
size_t heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

TEST(TolvaPublisherBound, AFullQueueDropsInsteadOfBlockingTheEngine) {
  std::vector<unsigned char> event = pub_testing::eventVector("D", {{2, 1, {{4, "status/observed", 512, ""}}}});
  const size_t bound = queuedBytes(event) * 10;
  TolvaPublisher publisher(nullptr, bound);
  std::thread consumer([&] { publisher.startPublish(); });
  // No mask yet: the publisher thread holds the first event and waits; the queue fills.
  for (int i = 0; i < 200; ++i) publisher.publish(event.data());
  EXPECT_GE(publisher.droppedEvents(), 189u);
  EXPECT_LE(publisher.droppedEvents(), 190u);
  publisher.setPublishers(0);  // the publisher goes on and drains the queue
  publisher.stopPublish();
  consumer.join();
  EXPECT_FALSE(publisher.queue()->failed());
  EXPECT_EQ(publisher.queue()->dropped(), 0u);  // counted and traced as the queue drained
}

// What the queue counts for an event covers what the event takes from the heap while it
// waits, its opened copy included, so that the bound bounds the process's memory.
TEST(TolvaPublisherBound, TheBoundCountsTheHeapTheQueuedEventsTake) {
  std::vector<unsigned char> event = pub_testing::eventVector(
      "Domain", {{2, 1, {{4, "status/observed", 512, "Online"}, {4, "status/operational", 7, "Degraded"}}}});
  constexpr size_t EVENTS = 2000;
  TolvaPublisher publisher(nullptr, queuedBytes(event) * (EVENTS + 1));
  std::thread consumer([&] { publisher.startPublish(); });
  publisher.publish(event.data());  // the publisher thread holds it, waiting for a mask
  const size_t before = heapInUse(), heldBefore = publisher.queue()->held();
  for (size_t i = 0; i < EVENTS; ++i) publisher.publish(event.data());
  const size_t growth = heapInUse() - before, held = publisher.queue()->held() - heldBefore;
  EXPECT_EQ(publisher.droppedEvents(), 0u);
  publisher.setPublishers(0);
  publisher.stopPublish();
  consumer.join();
  if (growth < EVENTS * event.size()) GTEST_SKIP() << "the heap is not the C library's (a sanitizer's allocator)";
  // The allocator's own bookkeeping aside (a few blocks it keeps at hand), growth and count agree.
  EXPECT_GE(static_cast<double>(held), 0.95 * static_cast<double>(growth)) << "held " << held << ", heap " << growth;
  EXPECT_LE(static_cast<double>(held), 1.05 * static_cast<double>(growth)) << "held " << held << ", heap " << growth;
}

}  // namespace
