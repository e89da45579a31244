#include "daemon/bridge/tests/BridgeWorld.h"

namespace {

class KarvNodes : public BridgeFixture {
 protected:
  KarvNodes() { EXPECT_EQ(bridge->beginSequence(), RC_OK); }
  ~KarvNodes() override { EXPECT_EQ(bridge->endSequence(nullptr), RC_OK); }
  std::pair<uint32_t, uint32_t> blockAndBit(Node *node) {
    return {number(node, "node/block"), number(node, "node/bit")};
  }
};

// A node keeps the slot it holds when it is defined again; a node defined after a deletion
// takes the lowest free slot, so no two nodes ever share a bit.
TEST_F(KarvNodes, SlotsUnderDefineRedefineDeleteAndDefineAgain) {
  Node *n1 = node(1), *n2 = node(2), *n3 = node(3), *n4 = node(4);
  for (Node *n : {n1, n2, n3}) ASSERT_EQ(bridge->defineNode(n), RC_OK);
  EXPECT_EQ(blockAndBit(n1), std::make_pair(0U, 1U));
  EXPECT_EQ(blockAndBit(n3), std::make_pair(0U, 4U));
  ASSERT_EQ(bridge->defineNode(n2), RC_OK);
  EXPECT_EQ(bridge->nodeSlot(n2), 2);
  ASSERT_EQ(bridge->deleteNode(n1), RC_OK);
  EXPECT_EQ(engine(n1), nullptr);
  EXPECT_EQ(bridge->nodeSlot(n1), 0);
  ASSERT_EQ(bridge->defineNode(n4), RC_OK);
  EXPECT_EQ(bridge->nodeSlot(n4), 1);
  ASSERT_EQ(bridge->defineNode(n1), RC_OK);
  EXPECT_EQ(bridge->nodeSlot(n1), 4);
  ASSERT_EQ(bridge->defineNode(n3), RC_OK);  // a lower slot is not free: it stays
  EXPECT_EQ(bridge->nodeSlot(n3), 3);
  EXPECT_EQ(bridge->deleteNode(node(5)), RC_SNO);  // never indexed
  EXPECT_EQ(number(n1, "node/excluded"), 0U);
  EXPECT_EQ(text(n1, "status/binding"), "Nodes are always bound");
  EXPECT_EQ(number(n1, "resource/controllable"), 1U);
}

// With every slot taken the daemon goes on: the node is made without block and bit.
TEST_F(KarvNodes, TheNodeAfterTheLastSlotIsRefusedButMade) {
  Node *last = nullptr;
  for (uint32_t n = 1; n <= 127; ++n) {
    last = node(n);
    ASSERT_EQ(bridge->defineNode(last), RC_OK) << n;
  }
  EXPECT_EQ(blockAndBit(last), std::make_pair(3U, 0x40000000U));
  Node *extra = node(128);
  EXPECT_EQ(bridge->defineNode(extra), RC_NOGO);
  EXPECT_TRUE(daemon.logged("DefineNode: To many nodes defined"));
  EXPECT_NE(engine(extra), nullptr);
  EXPECT_EQ(number(extra, "node/bit"), 0U);
  EXPECT_EQ(bridge->nodeSlot(extra), 0);
}

TEST_F(KarvNodes, ExclusionWritesTheNodesFlag) {
  Node *n1 = node(1);
  Node *unknown = node(2);
  ASSERT_EQ(bridge->defineNode(n1), RC_OK);
  EXPECT_EQ(bridge->excludeNode(n1), RC_OK);
  EXPECT_EQ(number(n1, "node/excluded"), 1U);
  EXPECT_EQ(bridge->includeNode(n1), RC_OK);
  EXPECT_EQ(number(n1, "node/excluded"), 0U);
  EXPECT_EQ(bridge->excludeNode(unknown), RC_NOGO);
  EXPECT_EQ(bridge->excludeIfEmpty(unknown), RC_OK);
  EXPECT_EQ(bridge->excludeIfEmpty(n1), RC_OK);  // nothing runs on it
  EXPECT_EQ(number(n1, "node/excluded"), 0x80000001U);
  EXPECT_EQ(text(n1, "node/excluded"), "Excluded");
}

}  // namespace
