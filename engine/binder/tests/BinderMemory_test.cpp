/*
 * Checks the binder's block arena and the records built from it: the size and block limits, reuse
 * of freed records, lists without duplicates and relationships chained from both ends. The arena
 * and its limit are shared by the whole process, so the fixture empties the arena around each test
 * and puts the default limit back.
 */
#include "engine/binder/BinderMemory.h"
#include "engine/binder/tests/BinderRecords.h"
#include "engine/binder/tests/TraceCapture.h"

#include <gtest/gtest.h>

namespace binder_test {
namespace {

class BinderMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { free_binder_mem(); }
  void TearDown() override {
    free_binder_mem();
    set_binder_block_limit(DEFAULT_BINDER_BLOCK_LIMIT);
  }
};

TEST_F(BinderMemoryTest, HandsOutAtMostOneBlockPerRequest) {
  EXPECT_NE(perm_mem(BINDER_BLOCK_SIZE), nullptr);
  EXPECT_EQ(binder_blocks_in_use(), 1u);
  EXPECT_EQ(perm_mem(BINDER_BLOCK_SIZE + 1), nullptr);
  free_binder_mem();
  EXPECT_EQ(perm_mem(BINDER_BLOCK_SIZE + 1), nullptr);
}

TEST_F(BinderMemoryTest, FailsAtTheBlockLimitEvenWithHolesInEarlierBlocks) {
  // A block holds 65,536 bytes, so two requests of 40,000 never share one and each pass opens a
  // new block.
  for (std::size_t k = 0; k < DEFAULT_BINDER_BLOCK_LIMIT; ++k) ASSERT_NE(perm_mem(40000), nullptr) << k;
  EXPECT_EQ(binder_blocks_in_use(), DEFAULT_BINDER_BLOCK_LIMIT);
  EXPECT_EQ(perm_mem(30000), nullptr);   // the open block has 25,536 bytes left
  EXPECT_NE(perm_mem(20000), nullptr);   // that still fits the open block
  set_binder_block_limit(DEFAULT_BINDER_BLOCK_LIMIT + 1);
  EXPECT_NE(perm_mem(30000), nullptr);   // a larger problem's arena takes one more block
}

TEST_F(BinderMemoryTest, ReusesFreedRecordsUntilTheRunEnds) {
  BinderRecords r;
  // The resource itself lives in BinderRecords, outside the arena, so it is still usable after
  // free_binder_mem.
  resource_structure &a = r.add("A", 0);
  resource_list *first = new_rl(&a);
  free_rl(first);
  EXPECT_EQ(new_rl(&a), first);  // from the free chain
  free_binder_mem();
  EXPECT_EQ(binder_blocks_in_use(), 0u);
  // Had the free chain outlived the run, this would return a record from a released block and the
  // count would stay at 0.
  resource_list *fresh = new_rl(&a);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(binder_blocks_in_use(), 1u);
  EXPECT_EQ(new_rl(nullptr), nullptr);
}

TEST_F(BinderMemoryTest, ResourceListsHoldEachResourceOnce) {
  BinderRecords r;
  resource_structure &a = r.add("A", 0);
  resource_structure &b = r.add("B", 0);
  resource_list *list = new_rl(&a);
  resource_list *entryB = add_reslist(list, &b);
  EXPECT_EQ(add_reslist(list, &b), entryB);
  // The head counts as an entry too: adding its resource again returns the head and appends
  // nothing.
  EXPECT_EQ(add_reslist(list, &a), list);
  EXPECT_EQ(list->next, entryB);
  EXPECT_EQ(entryB->next, nullptr);
  EXPECT_EQ(find_resource(list, &b), 1);
  EXPECT_EQ(find_resource(list, nullptr), 0);
  EXPECT_EQ(add_reslist(nullptr, &a), nullptr);
  EXPECT_EQ(add_reslist(list, nullptr), nullptr);
}

TEST_F(BinderMemoryTest, RelationshipsLinkBothEndsAndCountDependsOnUsers) {
  TraceCapture trace;
  BinderRecords r;
  resource_structure &a = r.add("A", 0);
  resource_structure &b = r.add("B", 0);
  relationship *dep = add_rel(&a, &b, REL_DEPENDS_ON, COND_NONE);
  relationship *col = add_rel(&a, &b, REL_COLLOCATED, COND_IF_ONLINE);
  // Both links point at B, but only DependsOn counts as a use, so the total is 1 and not 2.
  EXPECT_EQ(b.usage_count, 1);
  EXPECT_EQ(a.rels_out, col);
  EXPECT_EQ(col->next_out, dep);
  EXPECT_EQ(b.rels_in, col);
  EXPECT_EQ(dep->order, -1);
  EXPECT_EQ(findForwardRel(a.rels_out, REL_DEPENDS_ON), dep);
  EXPECT_EQ(findBackwardRel(b.rels_in, REL_SELECT), nullptr);
  EXPECT_EQ(add_rel(&a, nullptr, REL_DEPENDS_ON, 0), nullptr);
  EXPECT_TRUE(trace.contains("BINDER: Link: A DependsOn B"));
  EXPECT_TRUE(trace.contains("BINDER: Link: A Collocated B"));
}

}  // namespace
}  // namespace binder_test
