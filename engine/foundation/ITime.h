#pragma once
// A time of day in GMT: hours, minutes and seconds.
#include <cstdint>

class ITime {
 public:
  // Stored as given.
  ITime(std::uint32_t hours, std::uint32_t minutes, std::uint32_t seconds)
      : _hours(hours), _minutes(minutes), _seconds(seconds) {}
  // The time of day `seconds` after a midnight, negative values counting back from it, so
  // the result is always 00:00:00 to 23:59:59.
  explicit ITime(long seconds);

  // The time of day of the process clock.
  static ITime now();

  std::uint32_t hours() const { return _hours; }
  std::uint32_t minutes() const { return _minutes; }
  std::uint32_t seconds() const { return _seconds; }
  std::uint32_t asSeconds() const { return (_hours * 60 + _minutes) * 60 + _seconds; }

 private:
  std::uint32_t _hours;
  std::uint32_t _minutes;
  std::uint32_t _seconds;
};
