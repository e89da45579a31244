/*
 * Checks IDate and ITime against fixed values: day counts from 1970-01-01 to calendar fields and
 * back, fields and seconds outside their range, calendar validity, and the current date and time
 * under a virtual clock.
 */
#include "engine/foundation/IDate.h"

#include <gtest/gtest.h>

#include <chrono>

#include "engine/foundation/ITime.h"
#include "platform/base/VirtualClock.h"

namespace {

// Each case is converted both ways. Day 59 is March 1 in 1970 because January and February have 31
// + 28 days.
TEST(IDate, DayCountsAroundTheEpochAndLeapDays) {
  struct Case {
    long days;
    IDate::Month month;
    unsigned day, year;
  } cases[] = {
      {0, IDate::January, 1, 1970},    {-1, IDate::December, 31, 1969},
      {12843, IDate::March, 1, 2005},  {11016, IDate::February, 29, 2000},
      {-25508, IDate::March, 1, 1900}, {59, IDate::March, 1, 1970},
  };
  for (const Case &c : cases) {
    const IDate date(c.days);
    EXPECT_EQ(date.monthOfYear(), c.month) << c.days;
    EXPECT_EQ(date.dayOfMonth(), c.day) << c.days;
    EXPECT_EQ(date.year(), c.year) << c.days;
    EXPECT_EQ(date.julianDate(), c.days);
    EXPECT_EQ(IDate(c.month, c.day, c.year).julianDate(), c.days);
  }
}

// Month 13 of 2004 is January 2005, and day 0 of March is the last day of February, the 29th in a
// leap year.
TEST(IDate, OutOfRangeFieldsCarryOver) {
  EXPECT_EQ(IDate(static_cast<IDate::Month>(13), 1, 2004).julianDate(),
            IDate(IDate::January, 1, 2005).julianDate());
  EXPECT_EQ(IDate(IDate::March, 0, 2004).julianDate(), IDate(IDate::February, 29, 2004).julianDate());
}

// Unlike the constructor, isValid rejects such fields. Century years are leap years only when
// divisible by 400, so 2000 has a February 29 and 1900 does not.
TEST(IDate, IsValidChecksTheCalendar) {
  struct Case {
    unsigned month, day, year;
    bool valid;
  } cases[] = {
      {13, 40, 2004, false}, {0, 1, 2004, false},  {1, 0, 2004, false},  {1, 31, 2004, true},
      {4, 31, 2004, false},  {2, 29, 2004, true},  {2, 29, 2005, false}, {2, 29, 1900, false},
      {2, 29, 2000, true},   {12, 31, 2026, true}, {12, 32, 2026, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(IDate::isValid(static_cast<IDate::Month>(c.month), c.day, c.year), c.valid)
        << c.year << "-" << c.month << "-" << c.day;
}

// Negative values wrap backwards: -90000 plus two days of 86400 is 82800, which is 23:00:00.
TEST(ITime, SecondsNormaliseIntoOneDay) {
  struct Case {
    long seconds;
    unsigned h, m, s;
  } cases[] = {{3661, 1, 1, 1}, {86400 + 5, 0, 0, 5}, {-1, 23, 59, 59}, {-86400 - 3600, 23, 0, 0}, {0, 0, 0, 0}};
  for (const Case &c : cases) {
    const ITime time(c.seconds);
    EXPECT_EQ(time.hours(), c.h) << c.seconds;
    EXPECT_EQ(time.minutes(), c.m) << c.seconds;
    EXPECT_EQ(time.seconds(), c.s) << c.seconds;
  }
  EXPECT_EQ(ITime(23, 59, 59).asSeconds(), 86399u);
}

TEST(IDate, TodayAndNowReadTheProcessClock) {
  // 1969-12-31 23:59:59 GMT: one second before the epoch still belongs to the day before.
  dorv_base::VirtualClock clock{dorv_base::Clock::TimePoint(std::chrono::seconds(-1))};
  dorv_base::setProcessClock(&clock);
  const IDate today = IDate::today();
  const ITime now = ITime::now();
  // The clock is a local object, so it is uninstalled before the test ends; both values have been
  // read by then.
  dorv_base::setProcessClock(nullptr);
  EXPECT_EQ(today.julianDate(), -1);
  EXPECT_EQ(today.year(), 1969u);
  EXPECT_EQ(now.asSeconds(), 86399u);
}

}  // namespace
