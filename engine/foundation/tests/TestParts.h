#pragma once
// Memory parts for the tests: tags of global parts, and a per-thread part that keeps its
// current allocation table in one process-wide slot as the Request part does.
#include "engine/foundation/ZelMemAlloc.h"
#include "engine/foundation/ZelPoolAllocator.h"

template <int N>
struct TestGlobPart {
  // The part object: the allocator over the part's global descriptor list.
  struct Object : ZelMemAlloc {
    Object() : ZelMemAlloc(ZelGlobMemAllocDescriptor<TestGlobPart>::getInstance()->getBlockAllocatorDescriptorList()) {}
  };
};

template <int N>
struct TestThrdPart {
  static ZelMemAlloc::AllocInfo *getThrdAllocInfo() { return cv_pTable; }
  static void setThrdAllocInfo(ZelMemAlloc::AllocInfo *table) { cv_pTable = table; }
  static inline ZelMemAlloc::AllocInfo *cv_pTable = nullptr;

  struct Object : ZelMemAlloc {
    Object()
        : ZelMemAlloc(&setThrdAllocInfo,
                      ZelThrdMemAllocDescriptor<TestThrdPart>::getInstance()->getBlockAllocatorDescriptorList()) {}
  };
};
