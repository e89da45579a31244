/*
 * Keeps the process's clock in an atomic pointer; release and acquire let readers see a newly
 * installed clock fully built.
 */
#include "platform/base/Clock.h"

#include <atomic>

namespace dorv_base {

namespace {
RealClock gRealClock;
std::atomic<Clock *> gProcessClock{&gRealClock};
}  // namespace

Clock &processClock() { return *gProcessClock.load(std::memory_order_acquire); }

void setProcessClock(Clock *clock) {
  gProcessClock.store(clock ? clock : &gRealClock, std::memory_order_release);
}

}  // namespace dorv_base
