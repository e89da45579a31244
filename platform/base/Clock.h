#pragma once
// The one clock that every timer of the platform layer reads. Production code runs on the
// real clock; tests install a VirtualClock and move time forward themselves, so that
// protocol time-outs run in virtual time without sleeping.
//
// Two readings: now() is the wall-clock time, for time stamps; monotonic() never jumps when
// the system time is set, and every deadline and timer is measured on it, so that setting
// the clock neither fires time-outs early nor holds them back.
#include <chrono>

namespace dorv_base {

class Clock {
 public:
  using TimePoint = std::chrono::system_clock::time_point;
  using Duration = std::chrono::system_clock::duration;
  using MonotonicPoint = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  // The current time.
  virtual TimePoint now() const = 0;
  // A time that only moves forward, for deadlines.
  virtual MonotonicPoint monotonic() const = 0;
  // True for a clock whose time only moves when a test advances it.
  virtual bool isVirtual() const = 0;
};

// The machine's wall clock.
class RealClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::system_clock::now(); }
  MonotonicPoint monotonic() const override { return std::chrono::steady_clock::now(); }
  bool isVirtual() const override { return false; }
};

// The clock of the process: the real clock unless a test installed another one.
Clock &processClock();

// Installs the clock that processClock() answers from now on; nullptr restores the real
// clock. The clock must outlive every timer made while it is installed.
void setProcessClock(Clock *clock);

}  // namespace dorv_base
