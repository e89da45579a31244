#pragma once
// One-shot timers of dorvd's event loop, run on the loop's thread when they fall due. Time
// is the platform process clock's monotonic time, which setting the system time does not move.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "platform/base/Clock.h"

namespace dorv_hub {

class TimerQueue {
 public:
  using TimePoint = dorv_base::Clock::MonotonicPoint;
  static TimePoint now() { return dorv_base::processClock().monotonic(); }

  // Returns an id for cancel(); never 0.
  uint64_t after(std::chrono::milliseconds delay, std::function<void()> fn);
  // Cancelling a timer that ran or an id of 0 does nothing.
  void cancel(uint64_t id);
  std::optional<TimePoint> next() const;
  // Runs every timer due at `now`, in order of their times (timers added meanwhile with no
  // delay run too).
  void runDue(TimePoint now);

 private:
  struct Entry {
    uint64_t id;
    std::function<void()> fn;
  };
  std::multimap<TimePoint, Entry> timers_;
  std::map<uint64_t, std::multimap<TimePoint, Entry>::iterator> byId_;
  uint64_t nextId_ = 1;
};

}  // namespace dorv_hub
