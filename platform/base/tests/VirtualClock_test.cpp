/*
 * Checks timed waits against a clock that moves only when told to. A thread waits on a
 * ClockCondition, the test uses waitForWaiters to learn that it is waiting, and then advances the
 * clock or notifies. Advancing before the thread waits would make the outcome depend on
 * scheduling. The last tests cover the process-wide clock and the real one.
 */
#include "platform/base/VirtualClock.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/base/ClockCondition.h"

using namespace std::chrono_literals;
using dorv_base::Clock;
using dorv_base::ClockCondition;
using dorv_base::VirtualClock;

namespace {
// One timer thread waiting on a condition of the virtual clock.
struct Waiter {
  explicit Waiter(VirtualClock &clock) : condition(clock) {}
  std::mutex lock;
  ClockCondition condition;
  bool signalled = false;  // guarded by lock
};
}  // namespace

TEST(VirtualClock, DeadlinePassesOnlyWhenTheTestAdvancesTime) {
  VirtualClock clock;
  const Clock::TimePoint start = clock.now();
  // Taken before the thread starts, so that the 10s count from the same moment as start.
  const Clock::MonotonicPoint deadline = clock.monotonic() + 10s;
  Waiter w(clock);
  bool result = true;
  Clock::TimePoint woke{};
  std::thread timer([&] {
    std::unique_lock<std::mutex> l(w.lock);
    result = w.condition.waitUntil(l, deadline, [&] { return w.signalled; });
    woke = clock.now();
  });
  ASSERT_TRUE(clock.waitForWaiters(1, 5s));
  clock.advance(4s);
  // After 4s of 10s the thread must still be waiting. The next 6s reach the deadline exactly.
  ASSERT_TRUE(clock.waitForWaiters(1, 5s));
  clock.advance(6s);
  // result and woke are plain variables written by the thread, so they may be read only after the
  // join.
  timer.join();
  EXPECT_FALSE(result);
  EXPECT_EQ(woke - start, 10s);
}

TEST(VirtualClock, NotificationEndsTheWaitBeforeTheDeadline) {
  VirtualClock clock;
  Waiter w(clock);
  bool result = false;
  std::thread timer([&] {
    std::unique_lock<std::mutex> l(w.lock);
    result = w.condition.waitUntil(l, clock.monotonic() + 1h, [&] { return w.signalled; });
  });
  ASSERT_TRUE(clock.waitForWaiters(1, 5s));
  {
    std::lock_guard<std::mutex> l(w.lock);
    // Set under the lock the waiter holds while it tests the predicate, so the change cannot fall
    // between that test and its sleep and be missed.
    w.signalled = true;
  }
  w.condition.notifyAll();
  timer.join();
  EXPECT_TRUE(result);
}

TEST(VirtualClock, PastDeadlineAndNegativeStepsDoNotWait) {
  VirtualClock clock;
  const Clock::TimePoint start = clock.now();
  // Time never runs backwards: a negative step is ignored.
  clock.advance(-5s);
  EXPECT_EQ(clock.now(), start);
  Waiter w(clock);
  std::unique_lock<std::mutex> l(w.lock);
  // A deadline equal to the present has already passed, so the wait returns the predicate's false
  // at once, with no other thread to advance the clock.
  EXPECT_FALSE(w.condition.waitUntil(l, clock.monotonic(), [] { return false; }));
}

TEST(ProcessClock, InstalledVirtualClockIsAnsweredUntilRemoved) {
  VirtualClock clock;
  dorv_base::setProcessClock(&clock);
  EXPECT_TRUE(dorv_base::processClock().isVirtual());
  clock.advance(3s);
  EXPECT_EQ(dorv_base::processClock().now(), clock.now());
  // Null brings the real clock back. It has to happen before the local clock goes out of scope.
  dorv_base::setProcessClock(nullptr);
  EXPECT_FALSE(dorv_base::processClock().isVirtual());
}

TEST(RealClock, DeadlinePassesInRealTime) {
  dorv_base::RealClock clock;
  ClockCondition condition(clock);
  std::mutex m;
  std::unique_lock<std::mutex> l(m);
  EXPECT_FALSE(condition.waitUntil(l, clock.monotonic() + 1ms, [] { return false; }));
}
