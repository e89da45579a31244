/*
 * Converts stamps between their packed words and a count of milliseconds since 1970. Shifts unpack
 * to the count, add or subtract there and pack the result again, so that carries into minutes,
 * days and months need no code of their own.
 */
#include "engine/foundation/ZelTime.h"

#include "engine/foundation/ZelClock.h"

namespace {
constexpr std::int64_t kMillisecondsPerDay = 86400000;
constexpr std::uint32_t kMagnitude = ~ZelTime::OFFSET_BEHIND_GMT;
}  // namespace

void ZelTime::Stamp::setDate(const IDate &date) {
  iv_uDate = date.year() << 16 | date.monthOfYear() << 8 | date.dayOfMonth();
}

// Seconds are stored as milliseconds in the low 16 bits: 59 s gives 59000, and even 59999 stays
// below 65536.
void ZelTime::Stamp::setTime(const ITime &time) {
  iv_uTime = time.hours() << 24 | time.minutes() << 16 | time.seconds() * 1000;
}

void ZelTime::Stamp::setToCurrentGMT() {
  const long seconds = ZelClock::currentGMTSeconds();
  set(IDate(ZelClock::floorDiv(seconds, 86400)), ITime(seconds));
}

std::int64_t ZelTime::Stamp::asMilliseconds() const {
  const std::int64_t secondsOfDay = getHours() * 3600 + getMinutes() * 60 + getSeconds();
  return (getIDate().julianDate() * std::int64_t{86400} + secondsOfDay) * 1000 + getMilliSeconds();
}

void ZelTime::Stamp::setFromMilliseconds(std::int64_t milliseconds) {
  // Rounding down keeps the rest of the day non-negative before 1970 too: -1 gives day -1 and
  // 86399999 ms.
  const std::int64_t days = ZelClock::floorDiv(milliseconds, kMillisecondsPerDay);
  const std::int64_t ofDay = milliseconds - days * kMillisecondsPerDay;
  setDate(IDate(static_cast<long>(days)));
  const ITime time(static_cast<long>(ofDay / 1000));
  setTime(time);
  // setTime left the milliseconds 0, so adding at most 999 cannot carry into the minutes.
  iv_uTime += static_cast<std::uint32_t>(ofDay % 1000);
}

void ZelTime::Stamp::addMS(std::uint64_t milliseconds) {
  setFromMilliseconds(asMilliseconds() + static_cast<std::int64_t>(milliseconds));
}

void ZelTime::Stamp::subMS(std::uint64_t milliseconds) {
  setFromMilliseconds(asMilliseconds() - static_cast<std::int64_t>(milliseconds));
}

// For example, 0x8036EE80 is one hour behind GMT and takes 3600000 ms off the stamp.
void ZelTime::Stamp::addOffsetFromGMT(std::uint32_t offset) {
  if ((offset & OFFSET_BEHIND_GMT) != 0)
    subMS(offset & kMagnitude);
  else
    addMS(offset);
}

void ZelTime::Stamp::subOffsetFromGMT(std::uint32_t offset) {
  if ((offset & OFFSET_BEHIND_GMT) != 0)
    addMS(offset & kMagnitude);
  else
    subMS(offset);
}
