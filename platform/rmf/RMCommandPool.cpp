/*
 * Runs queued work on a set of threads that share one mutex, condition and queue. post() adds an
 * item, serve() takes the oldest and runs it unlocked, and stop() ends the threads and refuses
 * what is left.
 */
#include "platform/rmf/RMCommandPool.h"

namespace dorv_rmf2v {

RMCommandPool::RMCommandPool(size_t limit) : limit_(limit) {}

RMCommandPool::~RMCommandPool() { stop(); }

void RMCommandPool::addThreads(unsigned threads) {
  dorv_base::MutexLock lock(mutex_);
  if (stopping_) return;
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { serve(); });
  open_ = true;
  changed_.notify_all();
}

bool RMCommandPool::isOpen() {
  dorv_base::MutexLock lock(mutex_);
  return open_;
}

bool RMCommandPool::post(Work work, Work refuse) {
  dorv_base::MutexLock lock(mutex_);
  if (stopping_ || queue_.size() >= limit_) return false;
  queue_.push_back({std::move(work), std::move(refuse)});
  changed_.notify_one();
  return true;
}

void RMCommandPool::stop() {
  std::vector<std::thread> threads;
  std::deque<Item> left;
  {
    dorv_base::MutexLock lock(mutex_);
    stopping_ = true;
    threads.swap(threads_);
    left.swap(queue_);
    changed_.notify_all();
  }
  // The join happens unlocked, since serve() needs the mutex to see stopping_. Work must not call
  // stop() itself, as its thread would then join itself.
  for (std::thread &t : threads) t.join();
  for (Item &item : left) item.refuse();
}

void RMCommandPool::serve() {
  for (;;) {
    Work work;
    {
      dorv_base::UniqueMutexLock lock(mutex_);
      changed_.wait(lock.waitable(), [this]() REQUIRES(mutex_) { return stopping_ || !queue_.empty(); });
      // Tested before the queue is touched, so work still queued is left for stop() to refuse.
      if (stopping_) return;
      work = std::move(queue_.front().work);
      queue_.pop_front();
    }
    work();
  }
}

}  // namespace dorv_rmf2v
