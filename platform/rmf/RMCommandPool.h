#pragma once
// The framework's command threads and the queue in front of them. Until the pool is
// opened, requests wait in the queue (at most `limit`); opening starts the threads, which
// then take the queued work in order. Several threads run work at once.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/ThreadSafety.h"

namespace dorv_rmf2v {

class RMCommandPool {
 public:
  using Work = std::function<void()>;
  explicit RMCommandPool(size_t limit);
  ~RMCommandPool();
  RMCommandPool(const RMCommandPool &) = delete;
  RMCommandPool &operator=(const RMCommandPool &) = delete;

  // Adds `threads` command threads and opens the pool.
  void addThreads(unsigned threads);
  bool isOpen();
  // Queues work; false (nothing queued) when the queue is full or the pool stopped.
  // `refuse` runs instead of `work` when the pool stops before the work started.
  bool post(Work work, Work refuse);
  // Stops the threads after the work they run; queued work that did not start is refused.
  void stop();

 private:
  void serve();

  const size_t limit_;
  dorv_base::AnnotatedMutex mutex_;  // guards everything below
  std::condition_variable changed_;
  struct Item {
    Work work;
    Work refuse;
  };
  std::deque<Item> queue_ GUARDED_BY(mutex_);
  std::vector<std::thread> threads_ GUARDED_BY(mutex_);
  bool open_ GUARDED_BY(mutex_) = false;
  bool stopping_ GUARDED_BY(mutex_) = false;
};

}  // namespace dorv_rmf2v
