#include "platform/base/VirtualClock.h"

#include <algorithm>

#include "platform/base/ClockCondition.h"

namespace dorv_base {

VirtualClock::VirtualClock(TimePoint start) : now_(start) {}

void VirtualClock::advance(Duration step) {
  if (step <= Duration::zero()) return;
  // The time is set before any waiter is woken; each waiter reads it under its condition's
  // inner lock, which timeMoved() takes, so none can miss the move.
  std::lock_guard<std::mutex> guard(conditionsLock_);
  now_.store(now_.load(std::memory_order_acquire) + step, std::memory_order_release);
  for (ClockCondition *c : conditions_) c->timeMoved();
}

bool VirtualClock::waitForWaiters(size_t count, std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(waitersLock_);
  return waitersChanged_.wait_for(lock, bound, [&] { return blockedWaiters_ >= count; });
}

void VirtualClock::attach(ClockCondition *condition) {
  std::lock_guard<std::mutex> guard(conditionsLock_);
  conditions_.push_back(condition);
}

void VirtualClock::detach(ClockCondition *condition) {
  std::lock_guard<std::mutex> guard(conditionsLock_);
  conditions_.erase(std::remove(conditions_.begin(), conditions_.end(), condition), conditions_.end());
}

void VirtualClock::waiterBlocked(int delta) {
  std::lock_guard<std::mutex> guard(waitersLock_);
  blockedWaiters_ += delta;
  waitersChanged_.notify_all();
}

}  // namespace dorv_base
