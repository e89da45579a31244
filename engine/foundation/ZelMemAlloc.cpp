// A memory part's allocator: acquisition of its allocators, its pools and its segment index.
#include "engine/foundation/ZelMemAlloc.h"

#include "engine/foundation/ZelAssert.h"

// Acquires and releases the block allocators of one memory part. Both constructors walk a
// descriptor list and fill one AllocInfo per descriptor, either inside the descriptor or in a
// table entry chosen by its index; the destructor walks the same list to release them. Each
// acquisition goes through acquireBlockAllocator, which finds or creates the pool of the rounded
// block size and lets that pool supply the allocator for the dimension.
ZelMemAlloc::ZelMemAlloc(BlockAllocator::GlobDescriptor *descriptors)
    : iv_cursorForPoolSegments(iv_collOfPoolSegments), iv_pBlockAllocatorDescriptorList(descriptors) {
  for (BlockAllocator::GlobDescriptor *d = descriptors; d != nullptr; d = d->getNext()) {
    // Only one object of a global part may exist at a time.
    ZEL_ASSERT(d->iv_allocInfo.pBlockAllocator == nullptr);
    d->acquireAllocator(*this, d->iv_allocInfo);
  }
}

ZelMemAlloc::ZelMemAlloc(SetThrdAllocInfoFunc setThrdAllocInfo, BlockAllocator::ThrdDescriptor *descriptors)
    : iv_cursorForPoolSegments(iv_collOfPoolSegments),
      iv_funcSetThrdAllocInfo(setThrdAllocInfo),
      iv_pBlockAllocatorDescriptorList(descriptors) {
  ZEL_ASSERT(setThrdAllocInfo != nullptr);
  if (descriptors != nullptr) {
    // The head has the highest index, so a head with index 2 gives a table of 3 entries. The
    // trailing parentheses start every entry as null.
    iv_pThrdAllocInfo = new AllocInfo[descriptors->getIndex() + 1]();
    for (BlockAllocator::ThrdDescriptor *d = descriptors; d != nullptr; d = d->getNext()) {
      d->acquireAllocator(*this, iv_pThrdAllocInfo[d->getIndex()]);
    }
  }
  // Installed only once it is filled; without descriptors the installed table is null.
  iv_funcSetThrdAllocInfo(iv_pThrdAllocInfo);
}

ZelMemAlloc::~ZelMemAlloc() {
  // Only the per-thread constructor sets this function, so it also tells which descriptor type the
  // list holds and which cast below is valid.
  if (iv_funcSetThrdAllocInfo != nullptr) {
    for (auto *d = static_cast<BlockAllocator::ThrdDescriptor *>(iv_pBlockAllocatorDescriptorList); d != nullptr;
         d = d->getNext()) {
      BlockAllocator::Descriptor::releaseAllocator(iv_pThrdAllocInfo[d->getIndex()]);
    }
    delete[] iv_pThrdAllocInfo;
    iv_pThrdAllocInfo = nullptr;
    iv_funcSetThrdAllocInfo(nullptr);
  } else {
    for (auto *d = static_cast<BlockAllocator::GlobDescriptor *>(iv_pBlockAllocatorDescriptorList); d != nullptr;
         d = d->getNext()) {
      BlockAllocator::Descriptor::releaseAllocator(d->iv_allocInfo);
    }
  }
  // Allocators acquired directly and never released go with the part, and their pools
  // with them, so that nothing refers to the part afterwards.
  while (BlockAllocator *allocator = iv_collOfBlockAllocators.getFirstElement()) delete allocator;
}

ZelMemAlloc::BlockAllocator *ZelMemAlloc::acquireBlockAllocator(std::uint32_t blockSize, std::uint32_t poolDim) {
  if (poolDim == 0) return nullptr;
  // Every block holds at least the words of a free block and stays word-aligned.
  constexpr std::uint32_t WORD = sizeof(void *);
  // With 8-byte pointers a free block takes 24 bytes, so a size of 20 becomes 24, and 30 is
  // rounded up to 32. Sizes that round alike share a pool.
  if (blockSize < sizeof(Pool::Block)) blockSize = sizeof(Pool::Block);
  blockSize = (blockSize + WORD - 1) / WORD * WORD;
  PoolColl::Cursor cursor(iv_collOfPools);
  Pool *pool;
  if (iv_collOfPools.locateElementWithKey(blockSize, cursor)) {
    pool = cursor.element();
  } else {
    pool = new Pool(blockSize, this);
    // Reuses the cursor from the failed lookup.
    iv_collOfPools.addAt(pool, cursor);
  }
  return pool->acquireBlockAllocator(poolDim);
}

void ZelMemAlloc::removePool(Pool *pool) { iv_collOfPools.remove(pool); }

ZelMemAlloc::PoolSegment *ZelMemAlloc::locatePoolSegment(const void *block) {
  // The block's address serves only as a search key and is not dereferenced here. A segment's
  // header lies in front of its blocks, hence the search for a lesser address.
  auto *key = static_cast<PoolSegment *>(const_cast<void *>(block));
  if (!iv_collOfPoolSegments.locateElementWithLessKey(key, iv_cursorForPoolSegments)) return nullptr;
  return iv_cursorForPoolSegments.element();
}

void ZelMemAlloc::addPoolSegment(PoolSegment *segment) { iv_collOfPoolSegments.add(segment); }

void ZelMemAlloc::removePoolSegment(PoolSegment *segment) { iv_collOfPoolSegments.remove(segment); }

ZelMemAlloc::PoolCollKeyOps::Key ZelMemAlloc::PoolCollKeyOps::getKey(const Elem &pool) {
  return pool->getBlockSize();
}

int ZelMemAlloc::PoolCollKeyOps::compare(const Key &key, const Elem &pool) {
  const Key size = pool->getBlockSize();
  // Compares instead of subtracting, because the unsigned difference 16 - 24 would wrap to a large
  // positive value.
  return key < size ? -1 : (key > size ? 1 : 0);
}

// ---- descriptors --------------------------------------------------------------------

ZelMemAlloc::BlockAllocator::Descriptor::Descriptor(Descriptor *next, std::uint32_t poolDim,
                                                    std::uint32_t blockSize)
    : iv_pNext(next),
      iv_uIndex(next != nullptr ? next->iv_uIndex + 1 : 0),
      iv_uPoolDim(poolDim),
      iv_uBlockSize(blockSize) {}

void ZelMemAlloc::BlockAllocator::Descriptor::acquireAllocator(ZelMemAlloc &memAlloc, AllocInfo &info) const {
  info.pBlockAllocator = memAlloc.acquireBlockAllocator(iv_uBlockSize, iv_uPoolDim);
  // Dimension 0 yields no allocator, which leaves both pointers null.
  info.pPool = info.pBlockAllocator != nullptr ? info.pBlockAllocator->getPool() : nullptr;
}

void ZelMemAlloc::BlockAllocator::Descriptor::releaseAllocator(AllocInfo &info) {
  if (info.pBlockAllocator != nullptr) info.pBlockAllocator->release();
  // Nulling both lets a later global part pass its constructor's assertion on the same descriptor.
  info.pBlockAllocator = nullptr;
  info.pPool = nullptr;
}

ZelMemAlloc::BlockAllocator::GlobDescriptor::GlobDescriptor(GlobDescriptor *&head, std::uint32_t poolDim,
                                                            std::uint32_t blockSize)
    : Descriptor(head, poolDim, blockSize) {
  // The base has already linked to the old head and taken its index plus one, so the list runs
  // from the highest index down to 0.
  head = this;
}

ZelMemAlloc::BlockAllocator::ThrdDescriptor::ThrdDescriptor(ThrdDescriptor *&head, std::uint32_t poolDim,
                                                            std::uint32_t blockSize)
    : Descriptor(head, poolDim, blockSize) {
  head = this;
}
