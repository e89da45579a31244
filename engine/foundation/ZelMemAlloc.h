#pragma once
// The allocator of one memory part. Engine objects and B-tree nodes are fixed-size blocks
// carved out of pool segments: one pool per block size in the part, a free list per
// pool, no header per block. A block's segment is found through the part's address-ordered
// segment index when the block is freed, and a segment is given back as soon as its last
// block returns.
//
// Allocators are registered statically through descriptors (ZelPoolAllocator.h); a part
// acquires every allocator of its descriptor list when it is built. A global part fills
// each descriptor's own AllocInfo; the per-thread part (the Request part) fills a table
// that its installing function makes the current table of the process.
//
// No locks: a part is used only by the thread that holds the engine lock.
#include <cstddef>
#include <cstdint>

#include "engine/foundation/ZelAssert.h"
#include "engine/foundation/ZelGlobHeapKeySet.h"
#include "engine/foundation/ZelListFor.h"

class ZelMemAlloc {
public:
  class Pool;
  class BlockAllocator;

  // Header in front of the blocks of one segment; two words keep the blocks aligned.
  struct PoolSegment {
    std::size_t uNumOfBlocks;
    std::size_t uNumOfBlocksUsed;
  };

  struct PoolCollKeyOps {
    using Elem = Pool *;
    using Key = std::uint32_t;
    static Key getKey(const Elem &pool);
    static int compare(const Key &key, const Elem &pool);
  };

  // One pool dimension (blocks a new segment provides) on one pool.
  class BlockAllocator : public ZelListFor<ZelMemAlloc, BlockAllocator>::Element {
  public:
    struct Descriptor;
    struct GlobDescriptor;
    struct ThrdDescriptor;

    BlockAllocator(Pool *pool, std::uint32_t poolDim);
    ~BlockAllocator() override;

    // Gives one acquisition back to the pool.
    void release();
    void incUsage() { ++iv_uUsage; }
    std::uint32_t decUsage() { return --iv_uUsage; }
    std::uint32_t getUsage() const { return iv_uUsage; }
    Pool *getPool() const { return iv_pPool; }
    std::uint32_t getPoolDim() const { return iv_uPoolDim; }
    std::uint32_t getBlockSize() const { return iv_uBlockSize; }

  private:
    Pool *iv_pPool;
    std::uint32_t iv_uUsage = 0;
    std::uint32_t iv_uPoolDim;
    std::uint32_t iv_uBlockSize;
    ZelMemAlloc *iv_pMemAlloc;
  };

  // The blocks of one size in one part.
  class Pool {
  public:
    // The first words of every free block. The backward link lets an empty segment take
    // its blocks off the free list one by one instead of walking the whole list.
    struct Block {
      Block *pNext;
      PoolSegment *pPoolSegment;
      Block *pPrev;
    };

    struct BlockAllocatorCollKeyOps {
      using Elem = BlockAllocator *;
      using Key = std::uint32_t;
      static Key getKey(const Elem &allocator) { return allocator->getPoolDim(); }
      static int compare(const Key &key, const Elem &allocator) {
        const Key dim = allocator->getPoolDim();
        return key < dim ? -1 : (key > dim ? 1 : 0);
      }
    };

    Pool(std::uint32_t blockSize, ZelMemAlloc *memAlloc);
    ~Pool();
    Pool(const Pool &) = delete;
    Pool &operator=(const Pool &) = delete;

    BlockAllocator *acquireBlockAllocator(std::uint32_t poolDim);
    void releaseBlockAllocator(BlockAllocator *allocator);
    // True when the allocator was in this pool's set; the pool deletes itself when the
    // last allocator goes.
    bool removeBlockAllocator(BlockAllocator *allocator);

    void *allocBlock();
    void freeBlock(void *block);
    std::uint32_t getBlockSize() const { return iv_uBlockSize; }
    std::uint32_t getPoolDim() const { return iv_uPoolDim; }
    ZelMemAlloc *getMemAlloc() const { return iv_pMemAlloc; }
    const Block *getFreeBlock() const { return iv_pFreeBlock; }

  private:
    void createSegment();
    PoolSegment *locateSegment(const void *p);
    bool holds(const PoolSegment *segment, const void *p) const {
      const auto address = reinterpret_cast<std::uintptr_t>(p);
      const auto first = reinterpret_cast<std::uintptr_t>(segment + 1);
      return address >= first && address < first + segment->uNumOfBlocks * iv_uBlockSize;
    }
    void push(Block *block);
    void unlink(Block *block);
    void giveBackSegment(PoolSegment *segment);

    std::uint32_t iv_uPoolDim = 0;
    std::uint32_t iv_uBlockSize;
    Block *iv_pFreeBlock = nullptr;
    ZelMemAlloc *iv_pMemAlloc;
    // The segment of the last block freed, and the address range of its blocks.
    PoolSegment *iv_pLastSegment = nullptr;
    std::uintptr_t iv_uLastSegmentBlocks = 0;
    std::uintptr_t iv_uLastSegmentBytes = 0;
    ZelGlobHeapPtrKeySet<BlockAllocatorCollKeyOps, 32, 8> iv_collOfBlockAllocators;
  };

  // Where an allocator instance finds its pool; both null until a part acquires it.
  struct AllocInfo {
    Pool *pPool;
    BlockAllocator *pBlockAllocator;
  };
  using SetThrdAllocInfoFunc = void (*)(AllocInfo *table);

  // Global part: acquires the allocators of a list of global descriptors.
  explicit ZelMemAlloc(BlockAllocator::GlobDescriptor *descriptors);
  // Per-thread part: acquires the allocators of a list of per-thread descriptors into a
  // table and installs it with setThrdAllocInfo.
  ZelMemAlloc(SetThrdAllocInfoFunc setThrdAllocInfo, BlockAllocator::ThrdDescriptor *descriptors);
  ~ZelMemAlloc();
  ZelMemAlloc(const ZelMemAlloc &) = delete;
  ZelMemAlloc &operator=(const ZelMemAlloc &) = delete;

  // The shared block allocator of that size and dimension, with one more acquisition;
  // null for dimension 0. Sizes are rounded up to whole words.
  BlockAllocator *acquireBlockAllocator(std::uint32_t blockSize, std::uint32_t poolDim);
  // The segment that holds the block, null when none.
  PoolSegment *locatePoolSegment(const void *block);

  unsigned numberOfPools() const { return iv_collOfPools.numberOfElements(); }
  unsigned numberOfPoolSegments() const { return iv_collOfPoolSegments.numberOfElements(); }
  unsigned numberOfBlockAllocators() const { return iv_collOfBlockAllocators.numberOfElements(); }
  const AllocInfo *getThrdAllocInfo() const { return iv_pThrdAllocInfo; }

private:
  using PoolColl = ZelGlobHeapPtrKeySet<PoolCollKeyOps, 32, 8>;
  using SegmentColl = ZelGlobHeapPtrSet<PoolSegment *, 128, 32>;

  void removePool(Pool *pool);
  void addPoolSegment(PoolSegment *segment);
  void removePoolSegment(PoolSegment *segment);

  PoolColl iv_collOfPools;
  SegmentColl iv_collOfPoolSegments;
  SegmentColl::Cursor iv_cursorForPoolSegments;
  ZelListFor<ZelMemAlloc, BlockAllocator> iv_collOfBlockAllocators;
  AllocInfo *iv_pThrdAllocInfo = nullptr;
  SetThrdAllocInfoFunc iv_funcSetThrdAllocInfo = nullptr;
  BlockAllocator::Descriptor *iv_pBlockAllocatorDescriptorList;
};

// Static registration of one allocator instance in its part's descriptor list. The head
// carries the highest index; the indexes of a part's descriptors are 0 .. count - 1.
struct ZelMemAlloc::BlockAllocator::Descriptor {
  using AllocInfo = ZelMemAlloc::AllocInfo;

  // Links in front of the list whose head is `next`; the derived descriptor becomes the head.
  Descriptor(Descriptor *next, std::uint32_t poolDim, std::uint32_t blockSize);
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;

  void acquireAllocator(ZelMemAlloc &memAlloc, AllocInfo &info) const;
  static void releaseAllocator(AllocInfo &info);
  std::uint32_t getIndex() const { return iv_uIndex; }
  Descriptor *getNext() const { return iv_pNext; }
  std::uint32_t getPoolDim() const { return iv_uPoolDim; }
  std::uint32_t getBlockSize() const { return iv_uBlockSize; }

private:
  Descriptor *iv_pNext;
  std::uint32_t iv_uIndex;
  std::uint32_t iv_uPoolDim;
  std::uint32_t iv_uBlockSize;
};

// A global part's descriptor: the AllocInfo lives in the descriptor.
struct ZelMemAlloc::BlockAllocator::GlobDescriptor : Descriptor {
  GlobDescriptor(GlobDescriptor *&head, std::uint32_t poolDim, std::uint32_t blockSize);
  GlobDescriptor *getNext() const { return static_cast<GlobDescriptor *>(Descriptor::getNext()); }

  AllocInfo iv_allocInfo = {nullptr, nullptr};
};

// A per-thread descriptor: its AllocInfo is entry getIndex() of the current table.
struct ZelMemAlloc::BlockAllocator::ThrdDescriptor : Descriptor {
  ThrdDescriptor(ThrdDescriptor *&head, std::uint32_t poolDim, std::uint32_t blockSize);
  ThrdDescriptor *getNext() const { return static_cast<ThrdDescriptor *>(Descriptor::getNext()); }
};

// Allocation is a free-list pop; release a push, with a segment lookup only when the block
// lies outside the segment of the last release.
inline void *ZelMemAlloc::Pool::allocBlock() {
  if (iv_pFreeBlock == nullptr) createSegment();
  Block *block = iv_pFreeBlock;
  iv_pFreeBlock = block->pNext;
  if (iv_pFreeBlock != nullptr) iv_pFreeBlock->pPrev = nullptr;
  ++block->pPoolSegment->uNumOfBlocksUsed;
  return block;
}

inline void ZelMemAlloc::Pool::freeBlock(void *p) {
  const bool inLastSegment = reinterpret_cast<std::uintptr_t>(p) - iv_uLastSegmentBlocks < iv_uLastSegmentBytes;
  PoolSegment *segment = inLastSegment ? iv_pLastSegment : locateSegment(p);
  ZEL_ASSERT(segment->uNumOfBlocksUsed > 0);
  auto *block = static_cast<Block *>(p);
  block->pPoolSegment = segment;
  push(block);
  if (--segment->uNumOfBlocksUsed == 0) giveBackSegment(segment);
}

inline void ZelMemAlloc::Pool::push(Block *block) {
  block->pNext = iv_pFreeBlock;
  block->pPrev = nullptr;
  if (iv_pFreeBlock != nullptr) iv_pFreeBlock->pPrev = block;
  iv_pFreeBlock = block;
}
