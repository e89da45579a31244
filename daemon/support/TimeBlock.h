#pragma once
// A timer of the worker thread. Its due time is in whole seconds of the process clock's
// monotonic time. The worker takes a reference with upRef when the timer is started; when
// the timer fires, doTime runs on the worker thread and hands the timer to its owner, who
// re-arms and starts it again or releases it. `locked` is guarded by the worker's lock.
#include <time.h>

class TimeBlock {
 public:
  // Due `seconds` from now (negative counts as 0), not locked.
  explicit TimeBlock(int seconds);
  virtual ~TimeBlock() = default;

  virtual void doTime() {}
  virtual void decRef(bool /*locked*/) {}
  virtual void upRef(bool /*locked*/) {}
  virtual int getReason() = 0;

  // Re-arms: due `seconds` from now (negative counts as 0); `locked` is not changed.
  void setTime(int seconds);
  time_t dueSeconds() const { return waitTime.tv_sec; }

 private:
  friend class Worker;
  bool locked = false;
  timespec waitTime{};
};
