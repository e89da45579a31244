#pragma once
// The framework's scheduler: timed operations by name, run one at a time on the
// scheduler's own thread when their time comes (on the process clock, so tests run it on
// a virtual clock). An operation removed before it started never runs; one that runs can
// be waited for.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/base/Clock.h"
#include "platform/base/ClockCondition.h"
#include "platform/base/ThreadSafety.h"

namespace dorv_rmf2v {

// A time `seconds` and `milliseconds` from now on the process clock's monotonic time.
dorv_base::Clock::MonotonicPoint RMGetFutureTime(uint32_t seconds, uint32_t milliseconds);

class RMScheduler {
 public:
  using Operation = void (*)(void *argument);
  using OperationId = uint64_t;  // 0 names no operation

  RMScheduler();
  // Stops the thread after the operation it runs; pending operations do not run.
  ~RMScheduler();
  RMScheduler(const RMScheduler &) = delete;
  RMScheduler &operator=(const RMScheduler &) = delete;

  OperationId addOperation(const char *name, Operation operation, void *argument, dorv_base::Clock::MonotonicPoint when);
  // Takes a pending operation out: true when it will not run; false when it is running,
  // has run or is unknown.
  bool removeOperation(OperationId id);
  // Waits while the operation runs; returns at once when it is not running. Called by
  // the operation itself it returns at once too.
  void waitOperation(OperationId id);
  bool isPending(OperationId id);
  size_t pendingCount();

 private:
  struct Entry {
    std::string name;
    Operation operation;
    void *argument;
    dorv_base::Clock::MonotonicPoint when;
  };
  void serve();

  dorv_base::AnnotatedMutex mutex_;  // guards everything below
  dorv_base::ClockCondition due_;
  std::condition_variable finished_;
  std::map<OperationId, Entry> pending_ GUARDED_BY(mutex_);
  OperationId nextId_ GUARDED_BY(mutex_) = 1;
  OperationId running_ GUARDED_BY(mutex_) = 0;
  uint64_t changes_ GUARDED_BY(mutex_) = 0;  // counts additions and removals, to wake the thread
  bool stopping_ GUARDED_BY(mutex_) = false;
  std::thread thread_;
};

}  // namespace dorv_rmf2v
