// The bounded publisher queue: a full queue holds the producer back or drops the new item,
// counted and traced once the queue drains; units count items or bytes; held-back producers
// are woken as the queue drains.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "event/publisher/PubMQ.h"
#include "event/publisher/PubPublisher.h"

namespace {

// Publishes into a list; each publish waits until the gate is open.
class GatedConsumer : public PubPublisher {
 public:
  void init() override {}
  void destroy() override {}
  void discard(void *) override {}
  void publish(void *item) override {
    std::unique_lock<std::mutex> guard(lock_);
    ++entered_;
    changed_.notify_all();
    changed_.wait(guard, [this] { return open_; });
    published_.push_back(*static_cast<int *>(item));
  }
  void open() {
    std::lock_guard<std::mutex> guard(lock_);
    open_ = true;
    changed_.notify_all();
  }
  // Waits, at most 10 s, until `count` publishes have begun.
  bool entered(int count) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(10), [&] { return entered_ >= count; });
  }
  std::vector<int> published() {
    std::lock_guard<std::mutex> guard(lock_);
    return published_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = false;
  int entered_ = 0;
  std::vector<int> published_;
};

bool waitUntil(const std::function<bool()> &condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(PubMQBound, AFullWaitingQueueHoldsTheProducerBack) {
  PubMQ queue(PubMQBound{2, PubMQBound::Full::WAIT});
  GatedConsumer consumer;
  std::thread loop([&] { queue.startQueue(consumer); });
  int items[] = {1, 2, 3, 4, 5};
  std::atomic<int> accepted{0};
  std::thread producer([&] {
    for (int &item : items) accepted += queue.enqueue(&item);
  });
  ASSERT_TRUE(consumer.entered(1));                       // 1 is being published
  ASSERT_TRUE(waitUntil([&] { return accepted >= 3; }));  // 2 and 3 fill the queue
  EXPECT_EQ(accepted.load(), 3);                          // 4 waits for room
  consumer.open();
  producer.join();
  EXPECT_EQ(accepted.load(), 5);
  queue.enqueue(nullptr);
  loop.join();
  EXPECT_EQ(consumer.published(), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(queue.dropped(), 0u);
}

// Records what it publishes and the most the queue held meanwhile.
class RecordingConsumer : public PubPublisher {
 public:
  explicit RecordingConsumer(PubMQ &queue) : queue_(queue) {}
  void init() override {}
  void destroy() override {}
  void discard(void *) override {}
  void publish(void *item) override {
    maxHeld_ = std::max(maxHeld_, queue_.held());
    published_.push_back(*static_cast<int *>(item));
  }
  size_t maxHeld() const { return maxHeld_; }
  const std::vector<int> &published() const { return published_; }

 private:
  PubMQ &queue_;
  size_t maxHeld_ = 0;
  std::vector<int> published_;
};

// Producers held back at the bound are woken as the queue drains, one needing more than
// half the bound among them: nothing is lost, nothing waits for good, the bound holds.
TEST(PubMQBound, HeldBackProducersAllGetInAsTheQueueDrains) {
  PubMQ queue(PubMQBound{8, PubMQBound::Full::WAIT});
  RecordingConsumer consumer(queue);
  std::thread loop([&] { queue.startQueue(consumer); });
  constexpr int SMALL = 5000, LARGE = 1000;
  std::vector<int> items(SMALL + LARGE);
  for (int i = 0; i < SMALL + LARGE; ++i) items[i] = i;
  std::atomic<int> finished{0};
  std::thread small([&] {
    for (int i = 0; i < SMALL; ++i) queue.enqueue(&items[i], 1);
    ++finished;
  });
  std::thread large([&] {
    for (int i = SMALL; i < SMALL + LARGE; ++i) queue.enqueue(&items[i], 5);
    ++finished;
  });
  ASSERT_TRUE(waitUntil([&] { return finished == 2; }));
  small.join();
  large.join();
  queue.enqueue(nullptr);
  loop.join();
  std::vector<int> fromSmall, fromLarge;
  for (int item : consumer.published()) (item < SMALL ? fromSmall : fromLarge).push_back(item);
  EXPECT_EQ(fromSmall, std::vector<int>(items.begin(), items.begin() + SMALL));
  EXPECT_EQ(fromLarge, std::vector<int>(items.begin() + SMALL, items.end()));
  EXPECT_LE(consumer.maxHeld(), 8u);
  EXPECT_EQ(queue.dropped(), 0u);
}

TEST(PubMQBound, AFullDroppingQueueCountsAndTracesOnceDrained) {
  PubMQ queue(PubMQBound{2, PubMQBound::Full::DROP});
  GatedConsumer consumer;
  std::thread loop([&] { queue.startQueue(consumer); });
  int items[] = {1, 2, 3, 4, 5};
  EXPECT_TRUE(queue.enqueue(&items[0]));
  ASSERT_TRUE(consumer.entered(1));
  std::vector<bool> results;
  for (int k = 1; k < 5; ++k) results.push_back(queue.enqueue(&items[k]));
  EXPECT_EQ(results, (std::vector<bool>{true, true, false, false}));
  EXPECT_EQ(queue.dropped(), 2u);
  testing::internal::CaptureStdout();
  consumer.open();
  queue.enqueue(nullptr);
  loop.join();
  const std::string trace = testing::internal::GetCapturedStdout();
  EXPECT_NE(trace.find("2 events dropped on a full queue"), std::string::npos) << trace;
  EXPECT_EQ(queue.dropped(), 0u);
  EXPECT_EQ(consumer.published(), (std::vector<int>{1, 2, 3}));
}

TEST(PubMQBound, BytesCountAndALargeItemPassesAnEmptyQueue) {
  PubMQ queue(PubMQBound{100, PubMQBound::Full::DROP});
  GatedConsumer consumer;
  std::thread loop([&] { queue.startQueue(consumer); });
  int items[] = {1, 2, 3, 4};
  EXPECT_TRUE(queue.enqueue(&items[0], 500));  // alone over the bound, the queue empty
  ASSERT_TRUE(consumer.entered(1));
  EXPECT_TRUE(queue.enqueue(&items[1], 60));
  EXPECT_FALSE(queue.enqueue(&items[2], 41));  // 60 + 41 > 100
  EXPECT_TRUE(queue.enqueue(&items[3], 40));   // 60 + 40 fits
  testing::internal::CaptureStdout();
  consumer.open();
  queue.enqueue(nullptr);
  loop.join();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(consumer.published(), (std::vector<int>{1, 2, 4}));
}

}  // namespace
