/*
 * Converts between a day count from 1970-01-01 and year, month and day. Both directions work in
 * 400-year eras of 146097 days that begin on 1 March, with 719468 days from the start of era 0 to
 * 1970-01-01, so the constructor and daysToFirstOf must keep the same constants.
 */
#include "engine/foundation/IDate.h"

#include "engine/foundation/ZelClock.h"

using ZelClock::floorDiv;

namespace {

// Days from 1970-01-01 to the first of a month (1 to 12) of a year, in the proleptic
// Gregorian calendar: years are counted from March so that the leap day ends a year.
long daysToFirstOf(long year, long month) {
  year -= month <= 2 ? 1 : 0;
  const long era = floorDiv(year, 400);
  const long yearOfEra = year - era * 400;
  // Days from 1 March to the first of the month: 0 for March, 31 for April, 61 for May, 337 for
  // February.
  const long dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5;
  const long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

bool isLeapYear(std::uint32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

IDate::IDate(long dayCount) {
  const long days = dayCount + 719468;
  const long era = floorDiv(days, 146097);
  const long dayOfEra = days - era * 146097;
  // Leap days are taken out before dividing, so that the last day of a leap year does not count as
  // a new year.
  const long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long monthFromMarch = (5 * dayOfYear + 2) / 153;
  const long month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
  _month = static_cast<Month>(month);
  _day = static_cast<std::uint32_t>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
  _year = static_cast<std::uint32_t>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

IDate IDate::today() { return IDate(floorDiv(ZelClock::currentGMTSeconds(), 86400)); }

long IDate::julianDate() const {
  // Month 0 gives -1 here, which floors to December of the year before.
  const long monthsFromJanuary = static_cast<long>(_month) - 1;
  const long year = static_cast<long>(_year) + floorDiv(monthsFromJanuary, 12);
  const long month = ZelClock::floorMod(monthsFromJanuary, 12) + 1;
  return daysToFirstOf(year, month) + static_cast<long>(_day) - 1;
}

bool IDate::isValid(Month month, std::uint32_t day, std::uint32_t year) {
  static constexpr std::uint32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be tested first because it indexes kDays.
  if (month < January || month > December || day == 0) return false;
  const std::uint32_t last = kDays[month - 1] + (month == February && isLeapYear(year) ? 1 : 0);
  return day <= last;
}
