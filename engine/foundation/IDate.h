#pragma once
// A calendar date in GMT, held as it is written: the month from 1 (January) to 12, the day
// of the month from 1 and the full year. Time stamps carry these same numbers, so a stamp
// taken from the clock and one read from a data vector (where months are 1 to 12 and
// years are written in full) compare like with like.
#include <cstdint>

class IDate {
 public:
  enum Month : std::uint32_t {
    January = 1, February, March, April, May, June,
    July, August, September, October, November, December
  };

  // Stored as given.
  IDate(Month month, std::uint32_t day, std::uint32_t year) : _month(month), _day(day), _year(year) {}
  // The date `dayCount` days after 1970-01-01 (negative: before it).
  explicit IDate(long dayCount);

  // The date of the process clock.
  static IDate today();

  std::uint32_t year() const { return _year; }
  Month monthOfYear() const { return _month; }
  std::uint32_t dayOfMonth() const { return _day; }

  // Days from 1970-01-01 to this date, so that IDate(n).julianDate() is n. Fields out of
  // range carry over as the calendar does (month 13 is January of the next year, day 0
  // the last day of the month before).
  long julianDate() const;

  // Whether the date exists: month 1 to 12, day 1 to the days of that month, with the
  // Gregorian leap years of the year as given.
  static bool isValid(Month month, std::uint32_t day, std::uint32_t year);

 private:
  Month _month;
  std::uint32_t _day;
  std::uint32_t _year;
};
