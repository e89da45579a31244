#pragma once
// A clock whose time stands still until a test advances it. Advancing wakes every
// ClockCondition bound to this clock, so timers whose deadlines have come fire in order of
// the test's steps rather than of real time.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/base/Clock.h"

namespace dorv_base {

class ClockCondition;

class VirtualClock final : public Clock {
 public:
  // Starts at the given time; the default is a fixed moment, so traces of tests repeat.
  explicit VirtualClock(TimePoint start = TimePoint(std::chrono::seconds(1798761600)));

  TimePoint now() const override { return now_.load(std::memory_order_acquire); }
  // Moves with now(): the virtual time since the epoch.
  MonotonicPoint monotonic() const override {
    return MonotonicPoint(std::chrono::duration_cast<MonotonicPoint::duration>(now().time_since_epoch()));
  }
  bool isVirtual() const override { return true; }

  // Moves time forward by `step` (negative steps are ignored) and wakes the waiters.
  void advance(Duration step);

  // Waits, at most `bound` of real time, until at least `count` threads are blocked in a
  // wait on this clock. Tests use it to advance only once a timer thread is waiting.
  bool waitForWaiters(size_t count, std::chrono::milliseconds bound);

 private:
  friend class ClockCondition;
  void attach(ClockCondition *condition);
  void detach(ClockCondition *condition);
  void waiterBlocked(int delta);

  std::atomic<TimePoint> now_;
  std::mutex conditionsLock_;  // guards conditions_
  std::vector<ClockCondition *> conditions_;
  std::mutex waitersLock_;  // guards blockedWaiters_
  std::condition_variable waitersChanged_;
  size_t blockedWaiters_ = 0;
};

}  // namespace dorv_base
