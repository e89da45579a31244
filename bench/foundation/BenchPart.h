#pragma once
// A global memory part for the benchmarks.
#include "engine/foundation/ZelMemAlloc.h"
#include "engine/foundation/ZelPoolAllocator.h"

struct BenchPart {
  struct Object : ZelMemAlloc {
    Object() : ZelMemAlloc(ZelGlobMemAllocDescriptor<BenchPart>::getInstance()->getBlockAllocatorDescriptorList()) {}
  };
};
