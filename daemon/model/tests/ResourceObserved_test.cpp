// Resource changes observed through WQT: a constituent moving between aggregates, a new
// name, and the node lists taken from node ids.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "daemon/model/tests/KeptQueue.h"
#include "daemon/model/tests/ModelFixture.h"

namespace {

using Item = KeptQueue::Item;

// Each test builds its resources with the fixture's helpers, changes them through WQTUpd or the
// node-id setters, and reads back the links, the name or the node names. A KeptQueue created after
// the resource shows which work items a change causes. Whether a resource is in use, and whether
// anything else still holds it, decides the outcome in several of these cases.
class ObservedResources : public ModelFixture {};

TEST_F(ObservedResources, AConstituentLeavesItsAggregateForTheOneReported) {
  Node *node = up(1);
  Resource *held = resource(group("g", node), floatClass);  // held by its group
  Resource *loose = resource(nullptr, floatClass);             // held by nothing else
  for (Resource *a : {held, loose}) a->setType(WQT_TYPE_FLOATING);
  Resource *fixed = constituent(loose, node);
  ASSERT_EQ(loose->getMemberCnt(), 1u);

  // One call does both halves of the move: the constituent leaves loose, whose count falls from 1
  // to 0, and joins held, whose count rises from 0 to 1.
  fixed->WQTUpd(CHG_REPLACE, held);
  EXPECT_EQ(fixed->aggregateObject(), held);
  EXPECT_EQ(held->getMemberCnt(), 1u);
  EXPECT_TRUE(held->isValid()) << "its first constituent";
  EXPECT_TRUE(loose->onDelList()) << "the old aggregate, referenced by nothing, is retired";

  fixed->WQTUpd(CHG_REPLACE, static_cast<Resource *>(nullptr));
  EXPECT_EQ(fixed->aggregateObject(), nullptr) << "with none it only leaves";
  EXPECT_EQ(held->getMemberCnt(), 0u);
  EXPECT_FALSE(held->isValid());
  EXPECT_FALSE(held->onDelList()) << "its group still holds it";
}

TEST_F(ObservedResources, ANewNameReachesOnlyAResourceTheEngineUses) {
  Resource *r = resource(group("g"), dbClass, nullptr, false, nullptr, "old");
  KeptQueue kept;
  // Before inUse(true) the call leaves the name alone and queues nothing.
  r->WQTUpd(CHG_REPLACE, "ignored");
  EXPECT_STREQ(r->rsrcName, "old");
  EXPECT_TRUE(kept.taken().empty());

  r->inUse(true);
  // Takes what is already marked, so the 1 read below comes from the rename alone.
  r->takeModified();
  r->WQTUpd(CHG_REPLACE, "new");
  EXPECT_STREQ(r->rsrcName, "new");
  EXPECT_EQ(r->takeModified(), 1);
  EXPECT_EQ(kept.taken(), (std::vector<Item>{{r, MODIFY_ATTRIBUTES, "0"}}));
  r->inUse(false);
}

TEST_F(ObservedResources, NodeListsTakeTheKnownNodesOnly) {
  up(1);
  up(2);
  Resource *r = resource(group("g"), floatClass);
  // In known, 0x999 matches no node and is skipped while the order given stays: node2, then node1.
  // known + 2 points at 0x101, so that call passes node1 alone.
  const uint64_t known[] = {0x102, 0x999, 0x101}, unknown[] = {0x998, 0x999};
  r->setNodeList(known, 3);
  EXPECT_EQ(names(r->getNodeList()), (std::vector<std::string>{"node2", "node1"}));
  r->setNodeList(unknown, 2);
  EXPECT_EQ(names(r->getNodeList()), (std::vector<std::string>{"node2", "node1"})) << "unknown ids change nothing";
  r->setMoveFromNodes(known + 2, 1);
  EXPECT_EQ(names(r->getMoveFromNodes()), (std::vector<std::string>{"node1"}));
  r->setMoveFromNodes(unknown, 2);
  EXPECT_EQ(names(r->getMoveFromNodes()), (std::vector<std::string>{"node1"}));
}

}  // namespace
