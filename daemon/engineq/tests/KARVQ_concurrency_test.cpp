// Many threads queue work and make inline calls while the queue thread serves, and the
// orders their inline calls leave are collected.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "daemon/engineq/testing/FakeBridge.h"
#include "daemon/model/ResWork.h"
#include "daemon/model/testing/TestKinds.h"

namespace {

class CountingTarget : public TestGroup {
 public:
  CountingTarget() : TestGroup("target") {}
  void doKARVWork(ResWork *, bool) override {
    gpKARVQ->invokeKARV(REPORT_STATE, false);
    ran.fetch_add(1);
  }
  std::atomic<int> ran{0};
};

constexpr int kThreads = 4;

// Runs `step` (given its round) `rounds` times on each of kThreads threads at once.
template <class Step>
void onThreads(int rounds, Step step) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < rounds; ++i) step(i);
    });
  for (std::thread &t : threads) t.join();
}

TEST(EngineQueueConcurrency, EveryItemRunsOnceAndGivesItsReferenceBack) {
  constexpr int kItems = 250;
  CountingTarget target;
  {
    ServedQueue served;
    onThreads(kItems, [&](int i) {
      served.queue.enqueue(new ResWork(&target, REPORT_STATE), false);
      if (i % 50 == 0) served.queue.invokeKARV(LOCK_TREES, true);
    });
    ASSERT_TRUE(waitFor([&] { return target.ran.load() == kThreads * kItems && target.getRefCt() == 0; }));
    std::lock_guard<std::mutex> guard(served.log->lock);
    EXPECT_LT(served.log->begins, kThreads * kItems + kThreads * 5);
  }
}

TEST(EngineQueueConcurrency, OrdersLeftByInlineCallsOfManyThreadsAreAllCollected) {
  constexpr int kCalls = 100;
  CountingTarget target;
  ServedQueue served;
  onThreads(kCalls, [&](int i) {
    {
      std::lock_guard<std::mutex> guard(served.log->lock);
      served.log->orders.push_back(new TestOrder{&target});
    }
    served.queue.invokeKARV(LOCK_TREES, true);
    if (i % 10 == 0) served.queue.enqueue(new ResWork(&target, REPORT_STATE), false);
  });
  // Without a session every order is handed back to the engine, which destroys it.
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard<std::mutex> guard(served.log->lock);
    return served.log->rejected == kThreads * kCalls;
  }));
  EXPECT_TRUE(waitFor([&] { return target.getRefCt() == 0; }));
}

}  // namespace
