/*
 * One thread loops in serve: it picks the earliest entry of pending_, sleeps until that is due and
 * runs it with the mutex released, so an operation may itself add or remove operations. Callers
 * change pending_ under the mutex and count the change in changes_, which tells a sleeping thread
 * to choose again.
 */
#include "platform/rmf/RMScheduler.h"

#include <chrono>

namespace dorv_rmf2v {

dorv_base::Clock::MonotonicPoint RMGetFutureTime(uint32_t seconds, uint32_t milliseconds) {
  return dorv_base::processClock().monotonic() + std::chrono::seconds(seconds) + std::chrono::milliseconds(milliseconds);
}

// thread_ is the last member declared, so the mutex, conditions and counters exist before serve
// uses them.
RMScheduler::RMScheduler() : thread_([this] { serve(); }) {}

RMScheduler::~RMScheduler() {
  {
    dorv_base::MutexLock lock(mutex_);
    stopping_ = true;
    pending_.clear();
  }
  due_.notifyAll();
  thread_.join();
}

RMScheduler::OperationId RMScheduler::addOperation(const char *name, Operation operation, void *argument,
                                                   dorv_base::Clock::MonotonicPoint when) {
  OperationId id;
  {
    dorv_base::MutexLock lock(mutex_);
    id = nextId_++;
    pending_[id] = Entry{name ? name : "", operation, argument, when};
    ++changes_;
  }
  due_.notifyAll();
  return id;
}

bool RMScheduler::removeOperation(OperationId id) {
  dorv_base::MutexLock lock(mutex_);
  if (pending_.erase(id) == 0) return false;
  // No wake-up is sent: at the latest the thread wakes at the removed operation's time and chooses
  // again.
  ++changes_;
  return true;
}

void RMScheduler::waitOperation(OperationId id) {
  // running_ is reset only after the operation returns, so waiting for itself would never end.
  if (std::this_thread::get_id() == thread_.get_id()) return;
  dorv_base::UniqueMutexLock lock(mutex_);
  finished_.wait(lock.waitable(), [this, id]() REQUIRES(mutex_) { return running_ != id; });
}

bool RMScheduler::isPending(OperationId id) {
  dorv_base::MutexLock lock(mutex_);
  return pending_.count(id) > 0;
}

size_t RMScheduler::pendingCount() {
  dorv_base::MutexLock lock(mutex_);
  return pending_.size();
}

void RMScheduler::serve() {
  dorv_base::UniqueMutexLock lock(mutex_);
  while (!stopping_) {
    // The earliest operation; equal times run in the order they were added.
    auto next = pending_.end();
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      // Ids rise and the map walks them in order, so with ids 4 and 7 due at the same time the
      // strict comparison keeps 4.
      if (next == pending_.end() || it->second.when < next->second.when) next = it;
    }
    if (next == pending_.end()) {
      due_.wait(lock.waitable(), [this]() REQUIRES(mutex_) { return stopping_ || !pending_.empty(); });
      continue;
    }
    OperationId id = next->first;
    dorv_base::Clock::MonotonicPoint when = next->second.when;
    if (due_.clock().monotonic() < when) {
      // Wakes when the time comes, or when operations are added or removed.
      uint64_t seen = changes_;
      due_.waitUntil(lock.waitable(), when, [&]() REQUIRES(mutex_) { return stopping_ || changes_ != seen; });
      continue;
    }
    Entry entry = next->second;
    // Erasing and setting running_ happen under one lock, so waitOperation cannot find the
    // operation in neither state just before it runs.
    pending_.erase(next);
    running_ = id;
    lock.unlock();
    entry.operation(entry.argument);
    lock.lock();
    running_ = 0;
    finished_.notify_all();
  }
}

}  // namespace dorv_rmf2v
