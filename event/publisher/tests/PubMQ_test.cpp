// The publisher queue: stop before start, stop after queued events, a failed consumer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <new>
#include <stdexcept>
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
  void discard(void *item) override {
    std::lock_guard<std::mutex> guard(lock);
    discarded.push_back(*static_cast<int *>(item));
  }
  std::mutex lock;
  std::vector<int> published, discarded;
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

// Fails in init or at the publish of item 2 with the failure it is given; the publish of
// item 1 waits until the test has queued everything, so that items are left behind.
class FailingConsumer : public Recorder {
 public:
  FailingConsumer(bool inInit, std::function<void()> failure) : inInit_(inInit), failure_(std::move(failure)) {}
  void init() override {
    Recorder::init();
    if (inInit_) failure_();
  }
  void publish(void *item) override {
    const int value = *static_cast<int *>(item);
    if (value == 1) {
      std::unique_lock<std::mutex> guard(gateLock_);
      entered_ = true;
      gate_.notify_all();
      gate_.wait_for(guard, std::chrono::seconds(10), [this] { return open_; });
    }
    if (value == 2) failure_();
    Recorder::publish(item);
  }
  // Waits, at most 10 s, until the publish of item 1 has begun.
  bool entered() {
    std::unique_lock<std::mutex> guard(gateLock_);
    return gate_.wait_for(guard, std::chrono::seconds(10), [this] { return entered_; });
  }
  void open() {
    std::lock_guard<std::mutex> guard(gateLock_);
    open_ = true;
    gate_.notify_all();
  }

 private:
  bool inInit_;
  std::function<void()> failure_;
  std::mutex gateLock_;
  std::condition_variable gate_;
  bool entered_ = false;
  bool open_ = false;
};

// Whatever the consumer fails with, the loop ends soundly: its destroy runs, the items still
// queued go back to it to be freed, and the queue refuses further items without blocking.
TEST(PubMQ, AConsumerFailureOfAnyKindFreesWhatIsQueuedAndDisablesTheQueue) {
  const struct {
    const char *name;
    bool inInit;
    std::function<void()> failure;
  } cases[] = {
      {"PubError", false, [] { throw PubError(21, "bad module"); }},
      {"bad_alloc", false, [] { throw std::bad_alloc(); }},
      {"runtime_error", false, [] { throw std::runtime_error("broken"); }},
      {"bad_alloc in init", true, [] { throw std::bad_alloc(); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    PubMQ queue;
    FailingConsumer consumer(c.inInit, c.failure);
    std::thread loop([&] { queue.startQueue(consumer); });
    int items[] = {1, 2, 3, 4};
    if (c.inInit) {
      loop.join();
      EXPECT_FALSE(queue.enqueue(&items[0]));  // refused without blocking
    } else {
      EXPECT_TRUE(queue.enqueue(&items[0], 10));
      EXPECT_TRUE(consumer.entered());
      for (int i = 1; i < 4; ++i) EXPECT_TRUE(queue.enqueue(&items[i], 10));
      EXPECT_EQ(queue.held(), 30u);  // 2, 3 and 4 wait behind 1
      consumer.open();
      loop.join();
      EXPECT_EQ(consumer.published, std::vector<int>{1});
      EXPECT_EQ(consumer.discarded, (std::vector<int>{3, 4}));
      EXPECT_EQ(queue.held(), 0u);
      EXPECT_FALSE(queue.enqueue(&items[0]));
    }
    EXPECT_TRUE(queue.failed());
    EXPECT_EQ(consumer.destroys.load(), 1);
    EXPECT_TRUE(queue.enqueue(nullptr));
  }
}

}  // namespace
