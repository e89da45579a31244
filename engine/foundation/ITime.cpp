/*
 * Splits a count of seconds into a time of day, wrapping at midnight, so -1 gives 23:59:59.
 */
#include "engine/foundation/ITime.h"

#include "engine/foundation/ZelClock.h"

ITime::ITime(long seconds) {
  const auto s = static_cast<std::uint32_t>(ZelClock::floorMod(seconds, 86400));
  _hours = s / 3600;
  _minutes = (s - _hours * 3600) / 60;
  _seconds = s - _hours * 3600 - _minutes * 60;
}

ITime ITime::now() { return ITime(ZelClock::currentGMTSeconds()); }
