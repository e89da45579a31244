#pragma once
// Points in time and time spans of the engine, all in GMT.
//
// A stamp is two packed words that compare as unsigned numbers in time order:
//   date = year << 16 | month << 8 | day     (the calendar numbers of IDate: month 1-12,
//                                             full year; the format data vectors carry)
//   time = hours << 24 | minutes << 16 | (seconds * 1000 + milliseconds)
// The null stamp has both words 0.
//
// Offsets from GMT are 32-bit sign-and-magnitude milliseconds: bit 31 set means behind
// GMT, bits 30-0 are the magnitude; OFFSET_LOCAL_TIME stands for local time, which is GMT
// in this system.
#include <cstdint>

#include "engine/foundation/IDate.h"
#include "engine/foundation/ITime.h"

class ZelTime {
 public:
  class Stamp;
  class Interval;
  class Ref;

  static constexpr std::uint32_t OFFSET_LOCAL_TIME = 0xFFFFFFFF;
  static constexpr std::uint32_t OFFSET_BEHIND_GMT = 0x80000000;

  static std::uint32_t getLocalOffsetFromGMT() { return 0; }
};

class ZelTime::Stamp {
 public:
  Stamp() = default;
  Stamp(std::uint32_t date, std::uint32_t time) : iv_uDate(date), iv_uTime(time) {}

  void set(const Stamp &other) { *this = other; }
  void set(std::uint32_t date, std::uint32_t time) {
    iv_uDate = date;
    iv_uTime = time;
  }
  void set(const IDate &date, const ITime &time) {
    setDate(date);
    setTime(time);
  }
  void setDate(std::uint32_t date) { iv_uDate = date; }
  void setTime(std::uint32_t time) { iv_uTime = time; }
  void setDate(const IDate &date);
  void setTime(const ITime &time);  // milliseconds 0
  void setToNull() { set(0, 0); }
  // The date and time of day of the process clock, in whole seconds (one clock reading).
  void setToCurrentGMT();

  std::uint32_t getDate() const { return iv_uDate; }
  std::uint32_t getTime() const { return iv_uTime; }
  std::uint32_t getYear() const { return iv_uDate >> 16; }
  std::uint32_t getMonth() const { return (iv_uDate >> 8) & 0xFF; }
  std::uint32_t getDay() const { return iv_uDate & 0xFF; }
  std::uint32_t getHours() const { return iv_uTime >> 24; }
  std::uint32_t getMinutes() const { return (iv_uTime >> 16) & 0xFF; }
  std::uint32_t getSeconds() const { return (iv_uTime & 0xFFFF) / 1000; }
  std::uint32_t getMilliSeconds() const { return (iv_uTime & 0xFFFF) % 1000; }
  IDate getIDate() const { return IDate(static_cast<IDate::Month>(getMonth()), getDay(), getYear()); }
  ITime getITime() const { return ITime(getHours(), getMinutes(), getSeconds()); }

  bool operator<(const Stamp &other) const {
    return iv_uDate != other.iv_uDate ? iv_uDate < other.iv_uDate : iv_uTime < other.iv_uTime;
  }
  bool operator>(const Stamp &other) const { return other < *this; }

  // Calendar arithmetic: days carry over into months and years as the calendar does.
  void addMS(std::uint64_t milliseconds);
  void subMS(std::uint64_t milliseconds);
  // Shift by an offset from GMT (sign and magnitude): add moves by the offset's direction,
  // sub against it.
  void addOffsetFromGMT(std::uint32_t offset);
  void subOffsetFromGMT(std::uint32_t offset);

 private:
  // Milliseconds since 1970-01-01 00:00:00.000 GMT, and back.
  std::int64_t asMilliseconds() const;
  void setFromMilliseconds(std::int64_t milliseconds);

  std::uint32_t iv_uDate = 0;
  std::uint32_t iv_uTime = 0;
};

class ZelTime::Interval {
 public:
  Interval() = default;
  Interval(std::uint32_t begDate, std::uint32_t begTime, std::uint32_t endDate, std::uint32_t endTime)
      : iv_tmBeg(begDate, begTime), iv_tmEnd(endDate, endTime) {}
  Interval(const Stamp &beg, const Stamp &end) : iv_tmBeg(beg), iv_tmEnd(end) {}

  const Stamp &getBeg() const { return iv_tmBeg; }
  const Stamp &getEnd() const { return iv_tmEnd; }
  Stamp &getBeg() { return iv_tmBeg; }
  Stamp &getEnd() { return iv_tmEnd; }
  void setToNull() {
    iv_tmBeg.setToNull();
    iv_tmEnd.setToNull();
  }
  void addOffsetFromGMT(std::uint32_t offset) {
    iv_tmBeg.addOffsetFromGMT(offset);
    iv_tmEnd.addOffsetFromGMT(offset);
  }
  void subOffsetFromGMT(std::uint32_t offset) {
    iv_tmBeg.subOffsetFromGMT(offset);
    iv_tmEnd.subOffsetFromGMT(offset);
  }

 protected:
  Stamp iv_tmBeg;
  Stamp iv_tmEnd;
};
