/*
 * Queues requests and control requests and hands them out in arrival order through next, which
 * blocks while the queue is empty. Once closed, it hands out nothing more: requests are answered
 * with RM_ERR_RM_GONE and control requests just have done called.
 */
#include "platform/rmf/RMRequestSource.h"

namespace dorv_rmf2v {

void RMLocalRequestSource::push(RMRequest request, std::shared_ptr<RMReplySink> sink) {
  RMIncoming incoming;
  incoming.request = std::move(request);
  incoming.sink = std::move(sink);
  dorv_base::MutexLock lock(mutex_);
  if (closed_) {
    RMAnswerRequestError(incoming.request, *incoming.sink, RMCommonError(RM_ERR_RM_GONE));
    return;
  }
  queue_.push_back(std::move(incoming));
  changed_.notify_one();
}

void RMLocalRequestSource::pushControl(RMControlRequest control) {
  RMIncoming incoming;
  incoming.isControl = true;
  incoming.control = std::move(control);
  dorv_base::UniqueMutexLock lock(mutex_);
  if (closed_) {
    // Nobody will handle it: it is done as it is.
    lock.unlock();
    // Called with the mutex released, so done may push to this source again without blocking on
    // itself.
    if (incoming.control.done) incoming.control.done();
    return;
  }
  queue_.push_back(std::move(incoming));
  changed_.notify_one();
}

bool RMLocalRequestSource::next(RMIncoming &incoming) {
  dorv_base::UniqueMutexLock lock(mutex_);
  changed_.wait(lock.waitable(), [this]() REQUIRES(mutex_) { return closed_ || !queue_.empty(); });
  // Tested before the queue, so closing wins over waiting entries. They are settled here and not
  // in close, so a consumer must keep calling next until it returns false.
  if (closed_) {
    for (RMIncoming &left : queue_) {
      if (!left.isControl) {
        RMAnswerRequestError(left.request, *left.sink, RMCommonError(RM_ERR_RM_GONE));
      } else if (left.control.done) {
        left.control.done();
      }
    }
    queue_.clear();
    return false;
  }
  incoming = std::move(queue_.front());
  queue_.pop_front();
  return true;
}

void RMLocalRequestSource::close() {
  dorv_base::MutexLock lock(mutex_);
  closed_ = true;
  // Wakes every waiting thread, since each has to see closed_ and return.
  changed_.notify_all();
}

}  // namespace dorv_rmf2v
