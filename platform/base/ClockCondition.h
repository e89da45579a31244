#pragma once
// A condition variable whose deadlines are read from a Clock's monotonic time. Timers of the platform layer
// wait on one of these instead of a plain condition variable: on the real clock a deadline
// passes in real time, on a VirtualClock it passes when a test advances the clock, which
// wakes every waiter whose deadline has come.
#include <condition_variable>
#include <mutex>

#include "platform/base/Clock.h"
#include "platform/base/ThreadSafety.h"

namespace dorv_base {

class ClockCondition {
 public:
  // Binds to the given clock, or to processClock() at construction.
  explicit ClockCondition(Clock &clock = processClock());
  ~ClockCondition();
  ClockCondition(const ClockCondition &) = delete;
  ClockCondition &operator=(const ClockCondition &) = delete;

  // Waits, with `lock` held on entry and on return, until `pred` is true or the clock
  // reaches `deadline`. Returns the last value of `pred`. `pred` runs with the caller's lock
  // held, which the lock analysis cannot see through `lock`: a predicate may be declared
  // REQUIRES that lock.
  template <class Predicate>
  bool waitUntil(std::unique_lock<std::mutex> &lock, Clock::MonotonicPoint deadline, Predicate pred)
      NO_THREAD_SAFETY_ANALYSIS {
    while (!pred()) {
      if (!waitOnce(lock, deadline)) return pred();
    }
    return true;
  }

  // Waits until `pred` is true, with no deadline.
  template <class Predicate>
  void wait(std::unique_lock<std::mutex> &lock, Predicate pred) NO_THREAD_SAFETY_ANALYSIS {
    while (!pred()) waitOnce(lock, Clock::MonotonicPoint::max());
  }

  // Wake waiters; the caller changes the waited-for state under its own lock first.
  void notifyOne();
  void notifyAll();

  Clock &clock() const { return clock_; }

 private:
  friend class VirtualClock;
  // One wait: false when the deadline had passed; true after a wake-up (the caller checks
  // its predicate again).
  bool waitOnce(std::unique_lock<std::mutex> &lock, Clock::MonotonicPoint deadline);
  // Called by a virtual clock after its time moved.
  void timeMoved();

  Clock &clock_;
  // Orders a waiter's check of the clock against notifications and time moves, so that a
  // wake-up between the check and the wait is never lost.
  std::mutex inner_;
  std::condition_variable cv_;
};

}  // namespace dorv_base
