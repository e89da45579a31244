// Memory parts and pooled allocators: shared pools, segments created and given back, free
// list order, class pools, pool-backed key sets, and the contract checks.
#include "engine/foundation/ZelMemAlloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "engine/foundation/ZelClassPool.h"
#include "engine/foundation/ZelPoolKeySet.h"
#include "engine/foundation/tests/TestParts.h"

namespace {

using Part = TestGlobPart<1>;
using Pool = ZelMemAlloc::Pool;

std::vector<const void *> freeList(const Pool &pool) {
  std::vector<const void *> blocks;
  for (const Pool::Block *b = pool.getFreeBlock(); b != nullptr; b = b->pNext) blocks.push_back(b);
  return blocks;
}

class MemAllocTest : public ::testing::Test {
protected:
  ZelMemAlloc::BlockAllocator *acquire(unsigned size, unsigned dim) { return iv_part.acquireBlockAllocator(size, dim); }
  Part::Object iv_part;
};

TEST_F(MemAllocTest, DimensionZeroGivesNoAllocator) {
  const unsigned pools = iv_part.numberOfPools();
  EXPECT_EQ(acquire(64, 0), nullptr);
  EXPECT_EQ(iv_part.numberOfPools(), pools);
}

// One pool per block size: its segments hold the sum of the dimensions acquired on it.
TEST_F(MemAllocTest, AllocatorsOfOneSizeShareOnePool) {
  ZelMemAlloc::BlockAllocator *a4 = acquire(40, 4);
  ZelMemAlloc::BlockAllocator *a8 = acquire(40, 8);
  ZelMemAlloc::BlockAllocator *a16 = acquire(40, 16);
  ASSERT_EQ(a4->getPool(), a8->getPool());
  ASSERT_EQ(a4->getPool(), a16->getPool());
  Pool *pool = a4->getPool();
  EXPECT_EQ(pool->getPoolDim(), 28u);
  void *block = pool->allocBlock();
  EXPECT_EQ(freeList(*pool).size(), 27u);  // a segment of 28 blocks
  pool->freeBlock(block);

  // The same size and dimension again: the same allocator with usage 2, counted twice.
  ZelMemAlloc::BlockAllocator *again = acquire(40, 8);
  EXPECT_EQ(again, a8);
  EXPECT_EQ(again->getUsage(), 2u);
  EXPECT_EQ(pool->getPoolDim(), 36u);
  for (auto *allocator : {a4, a8, a16, again}) allocator->release();
}

// A fresh segment hands out its blocks in ascending address order; freed blocks come back
// last freed, first reused; returning the last used block frees the segment at once.
TEST_F(MemAllocTest, SegmentsAreCarvedInOrderAndGivenBackWhenEmpty) {
  ZelMemAlloc::BlockAllocator *allocator = acquire(48, 4);
  Pool *pool = allocator->getPool();
  const unsigned segments = iv_part.numberOfPoolSegments();
  std::vector<void *> blocks;
  for (int i = 0; i < 4; ++i) blocks.push_back(pool->allocBlock());
  EXPECT_TRUE(std::is_sorted(blocks.begin(), blocks.end(), std::less<void *>()));
  EXPECT_EQ(static_cast<char *>(blocks[1]) - static_cast<char *>(blocks[0]), 48);
  EXPECT_EQ(iv_part.locatePoolSegment(blocks[3]), iv_part.locatePoolSegment(blocks[0]));
  EXPECT_EQ(iv_part.numberOfPoolSegments(), segments + 1);

  pool->freeBlock(blocks[1]);
  pool->freeBlock(blocks[2]);
  EXPECT_EQ(pool->allocBlock(), blocks[2]);
  EXPECT_EQ(pool->allocBlock(), blocks[1]);

  for (void *block : blocks) pool->freeBlock(block);
  EXPECT_EQ(iv_part.numberOfPoolSegments(), segments);
  EXPECT_EQ(pool->getFreeBlock(), nullptr);
  void *fresh = pool->allocBlock();  // a new segment
  EXPECT_EQ(iv_part.numberOfPoolSegments(), segments + 1);
  pool->freeBlock(fresh);
  allocator->release();
}

// Giving a segment back leaves exactly the other segments' free blocks, in their order.
TEST_F(MemAllocTest, GivingBackASegmentKeepsTheOtherFreeBlocksInOrder) {
  ZelMemAlloc::BlockAllocator *allocator = acquire(136, 3);  // a size of its own
  Pool *pool = allocator->getPool();
  std::vector<void *> blocks;
  for (int i = 0; i < 9; ++i) blocks.push_back(pool->allocBlock());  // three segments
  const ZelMemAlloc::PoolSegment *middle = iv_part.locatePoolSegment(blocks[4]);
  // Interleave the frees of the three segments, emptying the middle one last.
  for (int i : {0, 3, 6, 1, 7, 4, 2}) pool->freeBlock(blocks[i]);
  std::vector<const void *> others;
  for (const void *b : freeList(*pool)) {
    if (iv_part.locatePoolSegment(b) != middle) others.push_back(b);
  }
  pool->freeBlock(blocks[5]);  // the middle segment is now empty
  EXPECT_EQ(freeList(*pool), others);
  EXPECT_NE(iv_part.locatePoolSegment(blocks[8]), middle);
  pool->freeBlock(blocks[8]);
  allocator->release();
}

TEST_F(MemAllocTest, ReleasingEveryAllocatorLeavesNoPoolBehind) {
  const unsigned pools = iv_part.numberOfPools();
  const unsigned allocators = iv_part.numberOfBlockAllocators();
  ZelMemAlloc::BlockAllocator *a = acquire(200, 2);
  ZelMemAlloc::BlockAllocator *b = acquire(200, 5);
  EXPECT_EQ(iv_part.numberOfPools(), pools + 1);
  EXPECT_EQ(iv_part.numberOfBlockAllocators(), allocators + 2);
  void *block = a->getPool()->allocBlock();
  a->getPool()->freeBlock(block);
  a->release();
  b->release();
  EXPECT_EQ(iv_part.numberOfPools(), pools);
  EXPECT_EQ(iv_part.numberOfBlockAllocators(), allocators);
}

// ---- class pools and pool-backed sets over a global part -----------------------------

struct Small : ZelGlobClassPool<Part, Small, 64>::Element {
  void *words[4];
};
struct Twin : ZelGlobClassPool<Part, Twin, 64>::Element {
  void *words[4];
};

TEST_F(MemAllocTest, ClassPoolsOfOneSizeAndDimensionShareOneAllocator) {
  static_assert(std::is_same_v<ZelGlobPoolAllocator<Part, sizeof(Small), 64>, ZelGlobPoolAllocator<Part, sizeof(Twin), 64>>);
  auto *small = new Small;
  auto *twin = new Twin;
  const ZelMemAlloc::AllocInfo &info = ZelGlobPoolAllocator<Part, sizeof(Small), 64>::cv_descriptor.iv_allocInfo;
  EXPECT_EQ(info.pBlockAllocator->getUsage(), 1u);
  EXPECT_EQ(iv_part.locatePoolSegment(small), iv_part.locatePoolSegment(twin));
  delete small;
  delete twin;
}

TEST_F(MemAllocTest, GlobalDescriptorsAreNumberedFromTheTail) {
  std::vector<unsigned> indexes;
  for (auto *d = ZelGlobMemAllocDescriptor<Part>::getInstance()->getBlockAllocatorDescriptorList(); d != nullptr;
       d = d->getNext()) {
    indexes.push_back(d->getIndex());
    EXPECT_NE(d->iv_allocInfo.pPool, nullptr);
  }
  ASSERT_FALSE(indexes.empty());
  for (std::size_t i = 0; i < indexes.size(); ++i) EXPECT_EQ(indexes[i], indexes.size() - 1 - i);
}

TEST_F(MemAllocTest, PoolBackedSetReturnsItsNodes) {
  const unsigned segments = iv_part.numberOfPoolSegments();
  std::vector<Small> objects(2000);
  {
    ZelGlobPoolPtrSet<Small *, Part, 16, 4, 8, 4> set;
    for (auto &object : objects) set.add(&object);
    EXPECT_GT(iv_part.numberOfPoolSegments(), segments);
    for (std::size_t i = 0; i < objects.size(); i += 2) set.remove(&objects[i]);
  }
  EXPECT_EQ(iv_part.numberOfPoolSegments(), segments);
}

// ---- contract checks -------------------------------------------------------------------

using Absent = TestGlobPart<2>;
struct Orphan : ZelGlobClassPool<Absent, Orphan, 8>::Element {
  void *words[2];
};
using ThrdPart = TestThrdPart<9>;

TEST(MemAllocDeathTest, AllocationWithoutItsPartStopsTheEngine) {
  EXPECT_DEATH({ delete new Orphan; }, "engine contract violated");
  using ThrdAllocator = ZelThrdPoolAllocator<ThrdPart, 64, 4>;
  EXPECT_DEATH({ ThrdAllocator::allocBlock(); }, "engine contract violated");
}

// A block from outside the pool's segments.
TEST(MemAllocDeathTest, FreeingAForeignBlockStopsTheEngine) {
  Part::Object part;
  ZelMemAlloc::BlockAllocator *allocator = part.acquireBlockAllocator(64, 4);
  Pool *pool = allocator->getPool();
  void *block = pool->allocBlock();
  alignas(void *) char onTheStack[64] = {};
  EXPECT_DEATH(pool->freeBlock(onTheStack), "engine contract violated");
  pool->freeBlock(block);
  allocator->release();
}

TEST(MemAllocDeathTest, OnlyOneObjectOfAGlobalPartAtATime) {
  Part::Object part;
  EXPECT_DEATH({ Part::Object second; }, "engine contract violated");
}

}  // namespace
