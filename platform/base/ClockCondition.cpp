/*
 * Implements waits whose deadlines are judged by a Clock, real or virtual.
 */
#include "platform/base/ClockCondition.h"

#include "platform/base/VirtualClock.h"

namespace dorv_base {

namespace {
VirtualClock *asVirtual(Clock &clock) {
  return clock.isVirtual() ? static_cast<VirtualClock *>(&clock) : nullptr;
}
}  // namespace

ClockCondition::ClockCondition(Clock &clock) : clock_(clock) {
  if (VirtualClock *v = asVirtual(clock_)) v->attach(this);
}

ClockCondition::~ClockCondition() {
  if (VirtualClock *v = asVirtual(clock_)) v->detach(this);
}

bool ClockCondition::waitOnce(std::unique_lock<std::mutex> &lock, Clock::MonotonicPoint deadline) {
  std::unique_lock<std::mutex> inner(inner_);
  if (clock_.monotonic() >= deadline) return false;
  // The caller's lock is let go only with inner_ held, so a notifier that then changes the state
  // cannot signal before this thread waits.
  lock.unlock();
  if (VirtualClock *v = asVirtual(clock_)) {
    v->waiterBlocked(+1);
    // No timed wait here: timeMoved wakes the thread, and the next waitOnce compares the deadline
    // again.
    cv_.wait(inner);
    v->waiterBlocked(-1);
  } else if (deadline == Clock::MonotonicPoint::max()) {
    cv_.wait(inner);
  } else {
    cv_.wait_until(inner, deadline);
  }
  // Keeping inner_ while taking the caller's lock could deadlock with a thread entering waitOnce,
  // which takes them in the opposite order.
  inner.unlock();
  lock.lock();
  return true;
}

void ClockCondition::notifyOne() {
  std::lock_guard<std::mutex> inner(inner_);
  cv_.notify_one();
}

void ClockCondition::notifyAll() {
  std::lock_guard<std::mutex> inner(inner_);
  cv_.notify_all();
}

void ClockCondition::timeMoved() { notifyAll(); }

}  // namespace dorv_base
