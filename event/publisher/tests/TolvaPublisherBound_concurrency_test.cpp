// The engine thread against a publisher thread that does not keep up: publish never waits
// on a full queue, the drops are counted, and what was queued is published once the
// publisher goes on.
#include <gtest/gtest.h>

#include <thread>

#include "event/publisher/TolvaPublisher.h"
#include "event/publisher/testing/EventVectors.h"

namespace {

TEST(TolvaPublisherBound, AFullQueueDropsInsteadOfBlockingTheEngine) {
  std::vector<unsigned char> event = pub_testing::eventVector("D", {{2, 1, {{4, "status/observed", 512, ""}}}});
  const size_t bound = event.size() * 10;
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

}  // namespace
