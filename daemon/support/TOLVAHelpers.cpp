/*
 * Splits the process clock's time into a timespec.
 */
#include "daemon/support/TOLVAHelpers.h"

#include <chrono>

#include "platform/base/Clock.h"

void getCurrentTime(timespec *now) {
  auto since = std::chrono::duration_cast<std::chrono::microseconds>(
      dorv_base::processClock().now().time_since_epoch());
  now->tv_sec = static_cast<time_t>(since.count() / 1'000'000);
  // The remainder is in microseconds: 1,500,000 gives 1 s and 500,000,000 ns.
  now->tv_nsec = static_cast<long>(since.count() % 1'000'000) * 1000;
}
