/*
 * Sets up time references and changes their offset, reaching the owning structure through
 * ZelTimeRefOwner::current when there is one.
 */
#include "engine/foundation/ZelTimeRef.h"

// iv_fLocal is declared before iv_uOffsetFromGMT, so it is already set when the offset's
// initializer reads it.
ZelTime::Ref::Ref(ZelImmStr::Handle *id, ZelImmStr::Handle *description, std::uint32_t offset)
    : iv_strId(id),
      iv_strDescription(description),
      iv_fLocal(offset == OFFSET_LOCAL_TIME),
      iv_uOffsetFromGMT(iv_fLocal ? getLocalOffsetFromGMT() : offset) {}

ZelTime::Ref::~Ref() {
  if (ZelTimeRefOwner::current != nullptr) ZelTimeRefOwner::current->removeTimeRef(this);
}

bool ZelTime::Ref::setOffsetFromGMT(std::uint32_t offset) {
  iv_fLocal = offset == OFFSET_LOCAL_TIME;
  const std::uint32_t newOffset = iv_fLocal ? getLocalOffsetFromGMT() : offset;
  // The local flag may have changed even when this returns false.
  if (newOffset == iv_uOffsetFromGMT) return false;
  if (ZelTimeRefOwner::current != nullptr)
    ZelTimeRefOwner::current->adjustTimeouts(iv_strId.getHandle(), iv_uOffsetFromGMT, newOffset);
  iv_uOffsetFromGMT = newOffset;
  return true;
}
