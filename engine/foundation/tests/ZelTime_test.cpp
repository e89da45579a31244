/*
 * Checks the packed date and time stamps: arithmetic across day, month and year ends, field
 * access, ordering, reading the process clock, and offsets from GMT. Two helpers pack expected
 * values into the same 32-bit words that the stamps return, so a test compares whole words instead
 * of fields. The clock test swaps the process-wide clock for a virtual one and has to put it back.
 */
#include "engine/foundation/ZelTime.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/base/VirtualClock.h"

namespace {

// The year sits above the month and the month above the day, so packed dates compare as plain
// numbers: 2005-03-01 is 0x07D50301.
constexpr std::uint32_t date(std::uint32_t year, std::uint32_t month, std::uint32_t day) {
  return year << 16 | month << 8 | day;
}
// The low 16 bits hold seconds and milliseconds together, at most 59999, so 15 s and 7 ms are
// passed as 15007.
constexpr std::uint32_t time(std::uint32_t h, std::uint32_t m, std::uint32_t ms) { return h << 24 | m << 16 | ms; }
constexpr std::uint32_t kHour = 3600000;
constexpr std::uint32_t kDay = 24 * kHour;

TEST(ZelTimeStamp, CalendarArithmetic) {
  // The cases cross a non-leap February, a leap day, a year end and the start of 1970, where
  // milliseconds must borrow: 00:00:00.500 less 1000 ms is 23:59:59.500 the day before.
  struct Case {
    ZelTime::Stamp from;
    bool add;
    std::uint64_t ms;
    ZelTime::Stamp expected;
  } cases[] = {
      {{date(2005, 3, 1), 0}, false, 1, {date(2005, 2, 28), time(23, 59, 59999)}},
      {{date(2004, 2, 28), time(12, 0, 0)}, true, kDay, {date(2004, 2, 29), time(12, 0, 0)}},
      {{date(2004, 12, 31), time(23, 59, 59999)}, true, 1, {date(2005, 1, 1), 0}},
      {{date(1970, 1, 1), time(0, 0, 500)}, false, 1000, {date(1969, 12, 31), time(23, 59, 59500)}},
      {{date(2010, 6, 15), time(10, 0, 10000)}, true, 250, {date(2010, 6, 15), time(10, 0, 10250)}},
      {{date(2010, 6, 15), time(10, 0, 10250)}, true, 750, {date(2010, 6, 15), time(10, 0, 11000)}},
      {{date(2010, 6, 15), time(10, 30, 0)}, false, 3 * kDay + kHour, {date(2010, 6, 12), time(9, 30, 0)}},
  };
  for (const Case &c : cases) {
    ZelTime::Stamp stamp = c.from;
    if (c.add)
      stamp.addMS(c.ms);
    else
      stamp.subMS(c.ms);
    EXPECT_EQ(stamp.getDate(), c.expected.getDate()) << std::hex << c.from.getDate() << " " << c.from.getTime();
    EXPECT_EQ(stamp.getTime(), c.expected.getTime()) << std::hex << c.from.getDate() << " " << c.from.getTime();
  }
}

TEST(ZelTimeStamp, FieldsAndOrder) {
  const ZelTime::Stamp stamp(date(2004, 12, 5), time(13, 42, 15007));
  EXPECT_EQ(stamp.getYear(), 2004u);
  EXPECT_EQ(stamp.getMonth(), 12u);
  EXPECT_EQ(stamp.getDay(), 5u);
  EXPECT_EQ(stamp.getHours(), 13u);
  EXPECT_EQ(stamp.getMinutes(), 42u);
  EXPECT_EQ(stamp.getSeconds(), 15u);
  EXPECT_EQ(stamp.getMilliSeconds(), 7u);
  EXPECT_TRUE(IDate::isValid(stamp.getIDate().monthOfYear(), stamp.getDay(), stamp.getYear()));

  const ZelTime::Stamp earlyOnDay(date(2004, 12, 5), time(1, 0, 0));
  const ZelTime::Stamp nextDay(date(2004, 12, 6), 0);
  EXPECT_TRUE(earlyOnDay < stamp);
  EXPECT_TRUE(stamp > earlyOnDay);
  EXPECT_TRUE(stamp < nextDay) << "a later date orders after any time of an earlier one";
  EXPECT_FALSE(stamp < stamp);
  // All ones in both words order after a real date, so such a stamp can stand for no end.
  EXPECT_TRUE(stamp < ZelTime::Stamp(0xFFFFFFFF, 0xFFFFFFFF));
}

TEST(ZelTimeStamp, ClockStampsMatchVectorStamps) {
  // This many seconds after the start of 1970 is 2005-03-01 13:05:09 GMT.
  dorv_base::VirtualClock clock{dorv_base::Clock::TimePoint(std::chrono::seconds(1109682309))};
  dorv_base::setProcessClock(&clock);
  ZelTime::Stamp now;
  now.setToCurrentGMT();
  // The process clock points at a local object, so it is reset before that object goes out of
  // scope.
  dorv_base::setProcessClock(nullptr);
  EXPECT_EQ(now.getDate(), date(2005, 3, 1));
  EXPECT_EQ(now.getTime(), time(13, 5, 9000));
  // A time-out read from a data vector for the next day is later, one for the day before
  // is earlier: both sides carry months 1 to 12 and full years.
  EXPECT_TRUE(now < ZelTime::Stamp(date(2005, 3, 2), 0));
  EXPECT_TRUE(ZelTime::Stamp(date(2005, 2, 28), 0) < now);
}

TEST(ZelTimeStamp, OffsetsFromGMT) {
  // The flag gives the direction and the remaining bits the size: adding this offset moves a stamp
  // one hour back.
  const std::uint32_t behindOneHour = ZelTime::OFFSET_BEHIND_GMT | kHour;
  ZelTime::Stamp stamp(date(2005, 3, 1), time(0, 30, 0));
  stamp.addOffsetFromGMT(behindOneHour);
  EXPECT_EQ(stamp.getDate(), date(2005, 2, 28));
  EXPECT_EQ(stamp.getTime(), time(23, 30, 0));
  stamp.subOffsetFromGMT(behindOneHour);
  // The first subtraction restores 00:30, the second goes on to 01:30.
  stamp.subOffsetFromGMT(behindOneHour);
  EXPECT_EQ(stamp.getTime(), time(1, 30, 0));
  stamp.addOffsetFromGMT(2 * kHour);
  EXPECT_EQ(stamp.getTime(), time(3, 30, 0));

  ZelTime::Interval interval(date(2005, 3, 1), time(0, 0, 0), date(2005, 3, 1), time(1, 0, 0));
  interval.subOffsetFromGMT(kHour);
  EXPECT_EQ(interval.getBeg().getDate(), date(2005, 2, 28));
  EXPECT_EQ(interval.getEnd().getTime(), time(0, 0, 0));
  interval.setToNull();
  EXPECT_EQ(interval.getEnd().getDate(), 0u);
}

}  // namespace
