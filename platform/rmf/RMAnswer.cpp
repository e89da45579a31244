/*
 * Deep-copies answer records and collects the answers of one request behind a single mutex:
 * answer() stores, complete() counts and wakes the waiters, and the reading calls look at the same
 * state under the lock.
 */
#include "platform/rmf/RMAnswer.h"

namespace dorv_rmf2v {

// output and error have a single owner, so each copy needs objects of its own; answers() copies
// its records through here.
RMAnswer::RMAnswer(const RMAnswer &other)
    : kind(other.kind),
      handle(other.handle),
      attributeId(other.attributeId),
      values(other.values),
      output(RMCopySd(other.output.get())),
      error(RMCopyError(other.error.get())) {}

void RMReplyCollector::answer(RMAnswer answer) {
  dorv_base::MutexLock lock(mutex_);
  answers_.push_back(std::move(answer));
}

void RMReplyCollector::complete() {
  dorv_base::MutexLock lock(mutex_);
  ++completions_;
  completed_.notify_all();
}

bool RMReplyCollector::waitComplete(std::chrono::milliseconds bound) {
  dorv_base::UniqueMutexLock lock(mutex_);
  // A completion that came before the call gives true at once, because the predicate is tested
  // before any waiting.
  return completed_.wait_for(lock.waitable(), bound, [this]() REQUIRES(mutex_) { return completions_ > 0; });
}

bool RMReplyCollector::isComplete() {
  dorv_base::MutexLock lock(mutex_);
  return completions_ > 0;
}

std::vector<RMAnswer> RMReplyCollector::answers() {
  dorv_base::MutexLock lock(mutex_);
  return answers_;
}

size_t RMReplyCollector::completions() {
  dorv_base::MutexLock lock(mutex_);
  return completions_;
}

}  // namespace dorv_rmf2v
