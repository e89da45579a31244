#pragma once
// A pending timeout of the object model: an interval (start, end) with the id of the time
// reference it was given in (null when none) and a link the structure chains timeouts by
// while it re-times them. The engine's request and timer classes derive from it.
#include <cstdint>

#include "engine/foundation/ZelImmStr.h"
#include "engine/foundation/ZelTime.h"

class ZelTimeout : public ZelTime::Interval {
 public:
  ZelTimeout() = default;
  ZelTimeout(std::uint32_t startDate, std::uint32_t startTime, std::uint32_t timeoutDate,
             std::uint32_t timeoutTime, const ZelTime::Ref *ref);
  ZelTimeout(std::uint32_t startDate, std::uint32_t startTime, std::uint32_t timeoutDate,
             std::uint32_t timeoutTime, ZelImmStr::Handle *timeRefId);
  ZelTimeout(const ZelTime::Stamp &start, const ZelTime::Stamp &timeout, const ZelTime::Ref *ref);
  ZelTimeout(const ZelTime::Stamp &start, const ZelTime::Stamp &timeout, ZelImmStr::Handle *timeRefId);
  ZelTimeout(const ZelTimeout &other) = default;
  ZelTimeout &operator=(const ZelTimeout &other) = default;
  virtual ~ZelTimeout() = default;

  virtual void processTimeout() {}

  // With a reference: takes its id and converts both stamps from the reference's time to
  // GMT. With null: clears the id and leaves the times.
  void setTimeRef(const ZelTime::Ref *ref);

  const ZelImmStr &getTimeRefId() const { return iv_strTimeRefId; }
  std::uint32_t getStartDate() const { return iv_tmBeg.getDate(); }
  std::uint32_t getStartTime() const { return iv_tmBeg.getTime(); }
  std::uint32_t getTimeoutDate() const { return iv_tmEnd.getDate(); }
  std::uint32_t getTimeoutTime() const { return iv_tmEnd.getTime(); }
  ZelTimeout *getNextTimeout() const { return iv_pNextTimeout; }
  void setNextTimeout(ZelTimeout *next) { iv_pNextTimeout = next; }

  // The order of the structure's timeout set: by end date, then end time, then identity,
  // so distinct timeouts with the same end never compare equal. -1, 0 or 1; addresses are
  // compared, never subtracted.
  int operator-(const ZelTimeout &other) const;

 private:
  ZelImmStr iv_strTimeRefId;
  ZelTimeout *iv_pNextTimeout = nullptr;
};
