/*
 * Builds timeouts and puts them in order. The constructors taking dates and times pack them into
 * stamps and delegate; those given a Ref go through setTimeRef, which shifts the stamps to GMT.
 */
#include "engine/foundation/ZelTimeout.h"

#include <functional>

#include "engine/foundation/ZelTimeRef.h"

ZelTimeout::ZelTimeout(std::uint32_t startDate, std::uint32_t startTime, std::uint32_t timeoutDate,
                       std::uint32_t timeoutTime, const ZelTime::Ref *ref)
    : ZelTimeout(ZelTime::Stamp(startDate, startTime), ZelTime::Stamp(timeoutDate, timeoutTime), ref) {}

ZelTimeout::ZelTimeout(std::uint32_t startDate, std::uint32_t startTime, std::uint32_t timeoutDate,
                       std::uint32_t timeoutTime, ZelImmStr::Handle *timeRefId)
    : ZelTimeout(ZelTime::Stamp(startDate, startTime), ZelTime::Stamp(timeoutDate, timeoutTime),
                 timeRefId) {}

ZelTimeout::ZelTimeout(const ZelTime::Stamp &start, const ZelTime::Stamp &timeout, const ZelTime::Ref *ref)
    : ZelTime::Interval(start, timeout) {
  if (ref != nullptr) setTimeRef(ref);
}

// Keeps the stamps as given, since an id alone carries no offset to subtract.
ZelTimeout::ZelTimeout(const ZelTime::Stamp &start, const ZelTime::Stamp &timeout, ZelImmStr::Handle *timeRefId)
    : ZelTime::Interval(start, timeout), iv_strTimeRefId(timeRefId) {}

void ZelTimeout::setTimeRef(const ZelTime::Ref *ref) {
  if (ref == nullptr) {
    iv_strTimeRefId.setToNull();
    return;
  }
  iv_strTimeRefId = ref->getId();
  // Shifts the current stamps on each call, so they must still be in the reference's time.
  subOffsetFromGMT(ref->getOffsetFromGMT());
}

int ZelTimeout::operator-(const ZelTimeout &other) const {
  if (getTimeoutDate() != other.getTimeoutDate()) return getTimeoutDate() < other.getTimeoutDate() ? -1 : 1;
  if (getTimeoutTime() != other.getTimeoutTime()) return getTimeoutTime() < other.getTimeoutTime() ? -1 : 1;
  // std::less gives a total order even for unrelated objects, which the built-in < on pointers
  // does not promise.
  const std::less<const ZelTimeout *> before;
  return before(this, &other) ? -1 : (before(&other, this) ? 1 : 0);
}
