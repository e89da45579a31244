// Pools of one block size and their block allocators: segments, free lists and the
// giving back of empty segments.
#include <new>

#include "engine/foundation/ZelAssert.h"
#include "engine/foundation/ZelMemAlloc.h"

ZelMemAlloc::Pool::Pool(std::uint32_t blockSize, ZelMemAlloc *memAlloc)
    : iv_uBlockSize(blockSize), iv_pMemAlloc(memAlloc) {}

ZelMemAlloc::Pool::~Pool() { iv_pMemAlloc->removePool(this); }

ZelMemAlloc::BlockAllocator *ZelMemAlloc::Pool::acquireBlockAllocator(std::uint32_t poolDim) {
  BlockAllocator *allocator;
  decltype(iv_collOfBlockAllocators)::Cursor cursor(iv_collOfBlockAllocators);
  if (iv_collOfBlockAllocators.locateElementWithKey(poolDim, cursor)) {
    allocator = cursor.element();
  } else {
    allocator = new BlockAllocator(this, poolDim);
    iv_collOfBlockAllocators.addAt(allocator, cursor);
    iv_pMemAlloc->iv_collOfBlockAllocators.add(allocator);
  }
  allocator->incUsage();
  iv_uPoolDim += poolDim;
  return allocator;
}

void ZelMemAlloc::Pool::releaseBlockAllocator(BlockAllocator *allocator) {
  iv_uPoolDim -= allocator->getPoolDim();
  if (allocator->decUsage() == 0) delete allocator;
}

bool ZelMemAlloc::Pool::removeBlockAllocator(BlockAllocator *allocator) {
  const bool removed = iv_collOfBlockAllocators.remove(allocator);
  if (iv_collOfBlockAllocators.isEmpty()) delete this;
  return removed;
}

// A new segment of iv_uPoolDim blocks, chained in ascending address order. It is
// registered before its blocks are handed out, so a failure leaves nothing behind.
void ZelMemAlloc::Pool::createSegment() {
  ZEL_ASSERT(iv_uPoolDim > 0);
  const std::size_t blocks = iv_uPoolDim;
  auto *segment =
      static_cast<PoolSegment *>(::operator new(sizeof(PoolSegment) + blocks * std::size_t{iv_uBlockSize}));
  segment->uNumOfBlocks = blocks;
  segment->uNumOfBlocksUsed = 0;
  try {
    iv_pMemAlloc->addPoolSegment(segment);
  } catch (...) {
    ::operator delete(segment);
    throw;
  }
  char *first = reinterpret_cast<char *>(segment + 1);
  for (std::size_t i = blocks; i-- > 0;) {
    auto *block = reinterpret_cast<Block *>(first + i * iv_uBlockSize);
    block->pPoolSegment = segment;
    push(block);
  }
}

void ZelMemAlloc::Pool::unlink(Block *block) {
  if (block->pPrev != nullptr) {
    block->pPrev->pNext = block->pNext;
  } else {
    iv_pFreeBlock = block->pNext;
  }
  if (block->pNext != nullptr) block->pNext->pPrev = block->pPrev;
}

// The part's segment index answers when the block is not in the last segment freed into.
ZelMemAlloc::PoolSegment *ZelMemAlloc::Pool::locateSegment(const void *p) {
  PoolSegment *segment = iv_pMemAlloc->locatePoolSegment(p);
  // The block must lie inside a segment of this pool.
  ZEL_ASSERT(segment != nullptr && holds(segment, p));
  iv_pLastSegment = segment;
  iv_uLastSegmentBlocks = reinterpret_cast<std::uintptr_t>(segment + 1);
  iv_uLastSegmentBytes = segment->uNumOfBlocks * iv_uBlockSize;
  return segment;
}

// Every block of the segment is free: take them off the free list, which keeps the other
// segments' blocks in their order, and free the segment.
void ZelMemAlloc::Pool::giveBackSegment(PoolSegment *segment) {
  char *first = reinterpret_cast<char *>(segment + 1);
  for (std::size_t i = 0; i < segment->uNumOfBlocks; ++i) unlink(reinterpret_cast<Block *>(first + i * iv_uBlockSize));
  if (iv_pLastSegment == segment) iv_uLastSegmentBytes = 0;
  iv_pMemAlloc->removePoolSegment(segment);
  ::operator delete(segment);
}

ZelMemAlloc::BlockAllocator::BlockAllocator(Pool *pool, std::uint32_t poolDim)
    : iv_pPool(pool), iv_uPoolDim(poolDim), iv_uBlockSize(pool->getBlockSize()), iv_pMemAlloc(pool->getMemAlloc()) {}

ZelMemAlloc::BlockAllocator::~BlockAllocator() {
  iv_pMemAlloc->iv_collOfBlockAllocators.remove(this);
  iv_pPool->removeBlockAllocator(this);
}

void ZelMemAlloc::BlockAllocator::release() { iv_pPool->releaseBlockAllocator(this); }
