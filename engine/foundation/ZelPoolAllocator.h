#pragma once
// Static block allocators of a memory part. Each instance (part, block size, pool
// dimension) registers one descriptor in its part's list during static construction; the
// part object acquires the allocator when it is built (ZelMemAlloc).
//
// Global parts (Structure, Schedule, Admin) keep the allocator in the descriptor. The
// per-thread part (Request) keeps it in the table that is current for the process: the
// Part type provides `static ZelMemAlloc::AllocInfo *getThrdAllocInfo()`, the table its
// installing function stored last (one process-wide slot), indexed by descriptor index.
//
// Allocating while the part does not exist, or while no per-thread table is installed,
// breaks the contract and stops the engine.
#include <cstddef>

#include "engine/foundation/ZelAssert.h"
#include "engine/foundation/ZelMemAlloc.h"

// Head of a part's descriptor list, created on first use so that descriptors can register
// during static construction in any order.
template <class Part, class Descriptor>
class ZelMemAllocDescriptorList {
public:
  static ZelMemAllocDescriptorList *getInstance() {
    static ZelMemAllocDescriptorList instance;
    return &instance;
  }
  Descriptor *&getBlockAllocatorDescriptorList() { return iv_pHead; }

private:
  Descriptor *iv_pHead = nullptr;
};

template <class Part>
using ZelGlobMemAllocDescriptor = ZelMemAllocDescriptorList<Part, ZelMemAlloc::BlockAllocator::GlobDescriptor>;
template <class Part>
using ZelThrdMemAllocDescriptor = ZelMemAllocDescriptorList<Part, ZelMemAlloc::BlockAllocator::ThrdDescriptor>;

template <class Part, std::size_t BlockSize, unsigned PoolDim>
class ZelGlobPoolAllocator {
  static_assert(PoolDim > 0, "an allocator provides at least one block per segment");

public:
  static void *allocBlock() { return pool()->allocBlock(); }
  static void freeBlock(void *block) { pool()->freeBlock(block); }

  static inline ZelMemAlloc::BlockAllocator::GlobDescriptor cv_descriptor{
      ZelGlobMemAllocDescriptor<Part>::getInstance()->getBlockAllocatorDescriptorList(), PoolDim,
      static_cast<std::uint32_t>(BlockSize)};

private:
  static ZelMemAlloc::Pool *pool() {
    ZelMemAlloc::Pool *pool = cv_descriptor.iv_allocInfo.pPool;
    ZEL_ASSERT(pool != nullptr);  // the part object exists
    return pool;
  }
};

template <class Part, std::size_t BlockSize, unsigned PoolDim>
class ZelThrdPoolAllocator {
  static_assert(PoolDim > 0, "an allocator provides at least one block per segment");

public:
  // Reaches the entry of the current per-thread table.
  struct Descriptor : ZelMemAlloc::BlockAllocator::ThrdDescriptor {
    using ThrdDescriptor::ThrdDescriptor;
    ZelMemAlloc::AllocInfo *operator->() const {
      ZelMemAlloc::AllocInfo *table = Part::getThrdAllocInfo();
      ZEL_ASSERT(table != nullptr);  // a Request part is current
      return &table[getIndex()];
    }
  };

  static void *allocBlock() { return cv_descriptor->pPool->allocBlock(); }
  static void freeBlock(void *block) { cv_descriptor->pPool->freeBlock(block); }

  static inline Descriptor cv_descriptor{ZelThrdMemAllocDescriptor<Part>::getInstance()->getBlockAllocatorDescriptorList(),
                                         PoolDim, static_cast<std::uint32_t>(BlockSize)};
};
