#pragma once
// A per-thread memory part object: the per-thread allocator (its table installed as the
// current one by the given function) joined with a dictionary of its own.
#include "engine/foundation/ZelMemAlloc.h"
#include "engine/foundation/ZelPoolAllocator.h"
#include "engine/foundation/ZelThrdDictionary.h"

template <class Part>
class ZelThrdPartFor : public ZelMemAlloc, public ZelThrdDictionary<Part> {
 public:
  ZelThrdPartFor(const char *partId, bool trackUsage, SetThrdAllocInfoFunc setThrdAllocInfo)
      : ZelMemAlloc(setThrdAllocInfo, ZelThrdMemAllocDescriptor<Part>::getInstance()->getBlockAllocatorDescriptorList()),
        ZelThrdDictionary<Part>(trackUsage),
        iv_szPartId(partId) {}

  const char *getPartId() const { return iv_szPartId; }

 private:
  const char *iv_szPartId;
};
