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

void *ZelMemAlloc::Pool::allocBlock() {
  if (iv_pFreeBlock == nullptr) createSegment();
  Block *block = iv_pFreeBlock;
  iv_pFreeBlock = block->pNext;
  ++block->pPoolSegment->uNumOfBlocksUsed;
  return block;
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
  Block *next = nullptr;
  for (std::size_t i = blocks; i-- > 0;) {
    auto *block = reinterpret_cast<Block *>(first + i * iv_uBlockSize);
    block->pNext = next;
    block->pPoolSegment = segment;
    next = block;
  }
  iv_pFreeBlock = next;
}

void ZelMemAlloc::Pool::freeBlock(void *p) {
  PoolSegment *segment = iv_pMemAlloc->locatePoolSegment(p);
  ZEL_ASSERT(segment != nullptr && holdsUsedBlock(segment, p));
  auto *block = static_cast<Block *>(p);
  block->pNext = iv_pFreeBlock;
  block->pPoolSegment = segment;
  if (--segment->uNumOfBlocksUsed > 0) {
    iv_pFreeBlock = block;
    return;
  }
  giveBackSegment(block, segment);
}

// The address lies on a block boundary inside the segment, which has blocks in use.
bool ZelMemAlloc::Pool::holdsUsedBlock(const PoolSegment *segment, const void *p) const {
  const auto address = reinterpret_cast<std::uintptr_t>(p);
  const auto first = reinterpret_cast<std::uintptr_t>(segment + 1);
  return address < first + segment->uNumOfBlocks * iv_uBlockSize && (address - first) % iv_uBlockSize == 0 &&
         segment->uNumOfBlocksUsed > 0;
}

// Every block of the segment is free and on the list that starts at `freed`: unlink them
// all, keeping the order of the other segments' blocks, and free the segment.
void ZelMemAlloc::Pool::giveBackSegment(Block *freed, PoolSegment *segment) {
  Block *head = freed;
  Block **link = &head;
  for (std::size_t left = segment->uNumOfBlocks; left > 0;) {
    Block *block = *link;
    ZEL_ASSERT(block != nullptr);
    if (block->pPoolSegment == segment) {
      *link = block->pNext;
      --left;
    } else {
      link = &block->pNext;
    }
  }
  iv_pFreeBlock = head;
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
