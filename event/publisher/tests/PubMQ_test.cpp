// The publisher queue: stop before start, stop after queued events, a failed consumer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "event/publisher/PubError.h"
#include "event/publisher/PubMQ.h"
#include "event/publisher/PubPublisher.h"

namespace {

class Recorder : public PubPublisher {
 public:
  void init() override { ++inits; }
  void destroy() override { ++destroys; }
  void publish(void *item) override {
    int value = *static_cast<int *>(item);
    if (value == failOn) throw PubError(21, "bad module");
    std::lock_guard<std::mutex> guard(lock);
    published.push_back(value);
  }
  std::mutex lock;
  std::vector<int> published;
  std::atomic<int> inits{0}, destroys{0};
  int failOn = -1;
};

TEST(PubMQ, AStopBeforeTheLoopStartedReturnsAtOnce) {
  PubMQ queue;
  EXPECT_EQ(gpPubMQ, &queue);
  EXPECT_TRUE(queue.enqueue(nullptr));
  EXPECT_FALSE(queue.started());
}

TEST(PubMQ, StopReturnsAfterEveryQueuedEventAndDestroy) {
  PubMQ queue;
  Recorder consumer;
  std::thread loop([&] { queue.startQueue(consumer); });
  int items[] = {1, 2, 3};
  for (int &item : items) EXPECT_TRUE(queue.enqueue(&item));  // the first waits for the loop
  queue.enqueue(nullptr);
  EXPECT_EQ(consumer.published, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(consumer.destroys.load(), 1);
  EXPECT_FALSE(queue.started());
  loop.join();
  EXPECT_TRUE(queue.enqueue(nullptr));  // a second stop: nothing to do
}

TEST(PubMQ, AFailedConsumerDisablesTheQueue) {
  PubMQ queue;
  Recorder consumer;
  consumer.failOn = 2;
  std::thread loop([&] { queue.startQueue(consumer); });
  int one = 1, two = 2, three = 3;
  EXPECT_TRUE(queue.enqueue(&one));
  EXPECT_TRUE(queue.enqueue(&two));
  loop.join();
  EXPECT_TRUE(queue.failed());
  EXPECT_EQ(consumer.destroys.load(), 1);
  EXPECT_FALSE(queue.enqueue(&three));  // refused without blocking
  EXPECT_TRUE(queue.enqueue(nullptr));
  EXPECT_EQ(consumer.published, std::vector<int>{1});
}

TEST(PubMQ, AnInitFailureDisablesTheQueue) {
  class FailingInit : public Recorder {
   public:
    void init() override { throw PubError(22, "no configuration"); }
  } consumer;
  PubMQ queue;
  queue.startQueue(consumer);
  EXPECT_TRUE(queue.failed());
  int item = 1;
  EXPECT_FALSE(queue.enqueue(&item));
}

}  // namespace
