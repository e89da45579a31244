/*
 * Keeps one-shot callbacks sorted by due time, with an index from id to entry so that cancel needs
 * no scan.
 */
#include "platform/dorvd/internal/TimerQueue.h"

namespace dorv_hub {

uint64_t TimerQueue::after(std::chrono::milliseconds delay, std::function<void()> fn) {
  uint64_t id = nextId_++;
  auto it = timers_.emplace(now() + delay, Entry{id, std::move(fn)});
  byId_[id] = it;
  return id;
}

void TimerQueue::cancel(uint64_t id) {
  auto it = byId_.find(id);
  if (it == byId_.end()) return;
  timers_.erase(it->second);
  byId_.erase(it);
}

std::optional<TimerQueue::TimePoint> TimerQueue::next() const {
  if (timers_.empty()) return std::nullopt;
  return timers_.begin()->first;
}

void TimerQueue::runDue(TimePoint now) {
  while (!timers_.empty() && timers_.begin()->first <= now) {
    auto it = timers_.begin();
    // Moved out and erased from both containers before the call, so fn may add timers or cancel
    // its own id.
    std::function<void()> fn = std::move(it->second.fn);
    byId_.erase(it->second.id);
    timers_.erase(it);
    fn();
  }
}

}  // namespace dorv_hub
