/*
 * Floors the process clock's time since the epoch to seconds, so -0.5 s gives -1, not 0.
 */
#include "engine/foundation/ZelClock.h"

#include <chrono>

#include "platform/base/Clock.h"

long ZelClock::currentGMTSeconds() {
  const auto sinceEpoch = dorv_base::processClock().now().time_since_epoch();
  return static_cast<long>(std::chrono::floor<std::chrono::seconds>(sinceEpoch).count());
}
