#pragma once
// A global memory part object: the part's allocator joined with its dictionary. Only one
// object of each global part exists at a time; its allocations go through static
// descriptors, and its dictionary is reached through the part's `current` slot.
#include "engine/foundation/ZelGlobDictionary.h"
#include "engine/foundation/ZelMemAlloc.h"
#include "engine/foundation/ZelPoolAllocator.h"

template <class Part>
class ZelGlobPartFor : public ZelMemAlloc, public ZelGlobDictionary<Part> {
 public:
  ZelGlobPartFor(const char *partId, bool trackUsage)
      : ZelMemAlloc(ZelGlobMemAllocDescriptor<Part>::getInstance()->getBlockAllocatorDescriptorList()),
        ZelGlobDictionary<Part>(trackUsage),
        iv_szPartId(partId) {}

  const char *getPartId() const { return iv_szPartId; }

 private:
  const char *iv_szPartId;
};
