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

TEST(EngineQueueConcurrency, EveryItemRunsOnceAndGivesItsReferenceBack) {
  constexpr int kThreads = 4, kItems = 250;
  CountingTarget target;
  {
    ServedQueue served;
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
      producers.emplace_back([&] {
        for (int i = 0; i < kItems; ++i) {
          served.queue.enqueue(new ResWork(&target, REPORT_STATE), false);
          if (i % 50 == 0) served.queue.invokeKARV(LOCK_TREES, true);
        }
      });
    }
    for (std::thread &t : producers) t.join();
    ASSERT_TRUE(waitFor([&] { return target.ran.load() == kThreads * kItems && target.getRefCt() == 0; }));
    std::lock_guard<std::mutex> guard(served.log->lock);
    EXPECT_LT(served.log->begins, kThreads * kItems + kThreads * 5);
  }
}

TEST(EngineQueueConcurrency, OrdersLeftByInlineCallsOfManyThreadsAreAllCollected) {
  constexpr int kThreads = 4, kCalls = 100;
  CountingTarget target;
  ServedQueue served;
  std::vector<std::thread> callers;
  for (int t = 0; t < kThreads; ++t) {
    callers.emplace_back([&] {
      for (int i = 0; i < kCalls; ++i) {
        {
          std::lock_guard<std::mutex> guard(served.log->lock);
          served.log->orders.push_back(new TestOrder{&target});
        }
        served.queue.invokeKARV(LOCK_TREES, true);
        if (i % 10 == 0) served.queue.enqueue(new ResWork(&target, REPORT_STATE), false);
      }
    });
  }
  for (std::thread &t : callers) t.join();
  // Without a session every order is handed back to the engine, which destroys it.
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard<std::mutex> guard(served.log->lock);
    return served.log->rejected == kThreads * kCalls;
  }));
  EXPECT_TRUE(waitFor([&] { return target.getRefCt() == 0; }));
}

}  // namespace
