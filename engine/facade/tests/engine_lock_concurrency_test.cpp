/*
 * Checks ZelEngineLock on its own, without a facade: the recursion depth per thread, the NOWAIT
 * answer, mutual exclusion and the fatal unmatched release. The lock reports its steps as trace
 * lines to facade_bridge. The tests use those lines as the expected result and also as the signal
 * that another thread has reached a given point, so no test sleeps for a guessed time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/facade/ZelEngineLock.h"
#include "engine/facade/testing/FacadeBridge.h"

namespace {

using namespace std::chrono_literals;
// Spent in full only on a failure, since the wait ends as soon as the line is traced.
constexpr auto kBound = 10s;
const std::string kWaiting = "Zel_KARVE::ObtainLock-WAIT: INITIAL LOCK REQUESTED -- WAITING-ON-CONDVAR...";
const std::string kGrantedAfterWait = "Zel_KARVE::ObtainLock-WAIT: INITIAL LOCK GRANTED! [AFTER-WAITING-ON-CONDVAR]";

class EngineLockTest : public ::testing::Test {
 protected:
  EngineLockTest() { facade_bridge::reset(); }
  ZelEngineLock lock;
};

TEST_F(EngineLockTest, RecursiveLevelsTraceTheirDepthAndOnlyTheFinalReleaseWakesAWaiter) {
  ASSERT_EQ(lock.obtain(ZelEngineLock::WAIT), 0);
  ASSERT_EQ(lock.obtain(ZelEngineLock::WAIT), 0);
  ASSERT_EQ(lock.obtain(ZelEngineLock::WAIT), 0);
  std::atomic<bool> granted{false};
  std::thread waiter([&] {
    EXPECT_EQ(lock.obtain(ZelEngineLock::WAIT), 0);
    granted = true;
    EXPECT_EQ(lock.depthHeldByCaller(), 1U);
    lock.release();
  });
  // Without this wait the releases could come before the waiter's request, which would then be
  // granted with the NO-WAITING line and break the expected list.
  ASSERT_TRUE(facade_bridge::waitForTrace(kWaiting, 1, kBound));
  lock.release();
  lock.release();
  // Two of three levels are given back, depth 3 to 1, so the waiter is still shut out.
  EXPECT_FALSE(granted);
  EXPECT_EQ(facade_bridge::countTrace(kGrantedAfterWait), 0U);
  EXPECT_EQ(lock.depthHeldByCaller(), 1U);
  lock.release();
  waiter.join();
  EXPECT_TRUE(granted);

  // An unlock line shows the depth before the release: 3, then 2, then the final one.
  const std::vector<std::string> expected = {
      "Zel_KARVE::ObtainLock-WAIT: INITIAL LOCK GRANTED! [NO-WAITING-ON-CONDVAR]",
      "Zel_KARVE::ObtainLock-WAIT: RECURSIVE LOCK: 2",
      "Zel_KARVE::ObtainLock-WAIT: RECURSIVE LOCK: 3",
      kWaiting,
      "Zel_KARVE::ReleaseLock: RECURSIVE UNLOCK: 3",
      "Zel_KARVE::ReleaseLock: RECURSIVE UNLOCK: 2",
      "Zel_KARVE::ReleaseLock: FINAL UNLOCK!",
      kGrantedAfterWait,
      "Zel_KARVE::ReleaseLock: FINAL UNLOCK!",
  };
  EXPECT_EQ(facade_bridge::traces(), expected);
}

TEST_F(EngineLockTest, NoWaitAnswersBusyAtOnceAndLeavesTheHoldersDepth) {
  ASSERT_EQ(lock.obtain(ZelEngineLock::NOWAIT), 0);
  ASSERT_EQ(lock.obtain(ZelEngineLock::NOWAIT), 0);
  std::thread other([&] {
    EXPECT_EQ(lock.obtain(ZelEngineLock::NOWAIT), 4);
    EXPECT_EQ(lock.depthHeldByCaller(), 0U);
  });
  other.join();
  EXPECT_EQ(lock.depthHeldByCaller(), 2U);
  EXPECT_EQ(facade_bridge::countTrace("Zel_KARVE::ObtainLock-NOWAIT: BUSY!"), 1U);
  EXPECT_EQ(facade_bridge::countTrace("Zel_KARVE::ObtainLock-NOWAIT: RECURSIVE LOCK: 2"), 1U);
  lock.release();
  lock.release();
  std::thread after([&] {
    EXPECT_EQ(lock.obtain(ZelEngineLock::NOWAIT), 0);
    lock.release();
  });
  after.join();
}

// Many threads take the lock recursively and change unguarded data inside it: the lock alone
// must keep them apart (the thread sanitizer sees any overlap), and every waiter gets in.
TEST_F(EngineLockTest, HoldersNeverOverlapUnderContention) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  long counter = 0;
  int inside = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        // About a third of the rounds spin on NOWAIT, for thread 1 rounds 2, 5, 8 and so on, so
        // both ways in compete for the lock.
        if ((round + t) % 3 == 0) {
          while (lock.obtain(ZelEngineLock::NOWAIT) != 0) std::this_thread::yield();
        } else {
          ASSERT_EQ(lock.obtain(ZelEngineLock::WAIT), 0);
        }
        ASSERT_EQ(lock.obtain(ZelEngineLock::WAIT), 0);
        EXPECT_EQ(++inside, 1);
        ++counter;
        --inside;
        lock.release();
        lock.release();
      }
    });
  for (auto &thread : threads) thread.join();
  EXPECT_EQ(counter, long{kThreads} * kRounds);
  EXPECT_EQ(lock.depthHeldByCaller(), 0U);
}

TEST(EngineLockDeathTest, ReleasingALockNotHeldEndsTheProcess) {
  // The child process starts the test binary afresh instead of going on from a fork, which is
  // unreliable once threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ZelEngineLock lock;
        lock.release();
      },
      "");
}

}  // namespace
