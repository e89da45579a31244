/*
 * Checks the cluster's own rules without daemons: which quorum each node sees, which partitions
 * are accepted, and which sides a heal dissolves. Each test builds a cluster with its nodes up
 * through upCluster, then changes run states directly and calls partition and heal. Quorum and
 * heal read the run states at the time of the call, so a state set after the partition still
 * counts. Nodes a partition does not name form one more side, after the named ones.
 */
#include "platform/dorvd/internal/Cluster.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace dorv_hub {
namespace {

// Marks the outside node up as well, so a test that finds it without quorum knows this is not
// because it is down.
Cluster upCluster(unsigned nodes, const std::string &outside = "") {
  Cluster c(makeClusterConfig("c", nodes, outside));
  for (NodeState &n : c.nodes()) n.run = NodeRun::UP;
  return c;
}

// Quorum compares the nodes up on a side with the defined nodes of the domain. With four nodes
// split two and two, each side has exactly half and is pending; with node1 and node2 each alone,
// they have one of four and no quorum, while node3 and node4 together are pending.
TEST(Cluster, QuorumFollowsTheMajorityOfDefinedNodesOnEachSide) {
  struct Case {
    unsigned nodes;
    std::vector<std::vector<std::string>> sides;
    std::vector<std::string> down;
    std::vector<QuorumState> expected;  // per node, in node order
  };
  const Case cases[] = {
      {3, {}, {}, {HAS_QUORUM, HAS_QUORUM, HAS_QUORUM}},
      {3, {}, {"node3"}, {HAS_QUORUM, HAS_QUORUM, NO_QUORUM}},
      {3, {}, {"node2", "node3"}, {NO_QUORUM, NO_QUORUM, NO_QUORUM}},
      {3, {{"node1"}}, {}, {NO_QUORUM, HAS_QUORUM, HAS_QUORUM}},
      {4, {{"node1", "node2"}}, {}, {PENDING_QUORUM, PENDING_QUORUM, PENDING_QUORUM, PENDING_QUORUM}},
      {4, {{"node1"}, {"node2"}}, {}, {NO_QUORUM, NO_QUORUM, PENDING_QUORUM, PENDING_QUORUM}},
      {2, {}, {"node2"}, {PENDING_QUORUM, NO_QUORUM}},
  };
  for (const Case &k : cases) {
    Cluster c = upCluster(k.nodes);
    if (!k.sides.empty()) c.partition(k.sides);
    for (const std::string &d : k.down) c.find(d)->run = NodeRun::DOWN;
    for (size_t i = 0; i < k.expected.size(); ++i)
      EXPECT_EQ(c.quorum(c.nodes()[i]), k.expected[i]) << k.nodes << " nodes, node " << i + 1;
  }
}

TEST(Cluster, OutsideNodeHasNoDomainAndIsNeverPartitioned) {
  Cluster c = upCluster(3, "lone");
  NodeState &lone = *c.find("lone");
  EXPECT_FALSE(lone.config.inDomain);
  EXPECT_EQ(c.quorum(lone), NO_QUORUM);
  EXPECT_EQ(c.quorum(*c.find("node1")), HAS_QUORUM);  // the outside node does not count
  EXPECT_FALSE(c.connected(lone, *c.find("node1")));
  EXPECT_THROW(c.partition({{"lone"}}), std::invalid_argument);
}

TEST(Cluster, PartitionIsCheckedAndHealDissolvesTheLosingSides) {
  Cluster c = upCluster(5);
  // Naming every node would leave no remaining side; a node on two sides and an unknown node are
  // refused too. The refused calls leave the cluster whole.
  EXPECT_THROW(c.partition({{"node1", "node2", "node3", "node4", "node5"}}), std::invalid_argument);
  EXPECT_THROW(c.partition({{"node1"}, {"node1"}}), std::invalid_argument);
  EXPECT_THROW(c.partition({{"node9"}}), std::invalid_argument);
  EXPECT_FALSE(c.partitioned());
  EXPECT_TRUE(c.heal().losers.empty());

  c.partition({{"node1", "node2"}});
  EXPECT_TRUE(c.connected(*c.find("node1"), *c.find("node2")));
  EXPECT_FALSE(c.connected(*c.find("node1"), *c.find("node3")));
  EXPECT_EQ(c.sides(), (std::vector<std::vector<uint32_t>>{{1, 2}, {3, 4, 5}}));
  HealOutcome larger = c.heal();
  EXPECT_EQ(larger.losers, (std::vector<std::string>{"node1", "node2"}));  // the larger side wins
  // The winner is an index into sides(): 1 is the side of the unnamed nodes.
  EXPECT_EQ(larger.winner, 1u);
  EXPECT_TRUE(c.sides().empty());
  EXPECT_TRUE(c.connected(*c.find("node1"), *c.find("node3")));

  // A tie in nodes up: the side with the lowest node number that is up wins.
  c.partition({{"node4", "node5"}, {"node1", "node2"}});
  // Two nodes are up on each named side and none on node3's. Node1's side wins although it was
  // listed second, and node3, being down, is not among the losers.
  c.find("node3")->run = NodeRun::DOWN;
  EXPECT_EQ(c.heal().losers, (std::vector<std::string>{"node4", "node5"}));
}

TEST(Cluster, AStoppingNodeIsNotUpAtAHeal) {
  Cluster c = upCluster(3);
  c.partition({{"node1"}});
  c.find("node2")->run = NodeRun::STOPPING;
  // A stopping node stays a member of its side but no longer counts for quorum, so node3 has one
  // of three.
  EXPECT_EQ(c.sides(), (std::vector<std::vector<uint32_t>>{{1}, {2, 3}}));
  EXPECT_EQ(c.quorum(*c.find("node3")), NO_QUORUM);
  // One node up on each side: the tie goes to node1's side; node2 is leaving anyway.
  HealOutcome outcome = c.heal();
  EXPECT_EQ(outcome.winner, 0u);
  EXPECT_EQ(outcome.losers, std::vector<std::string>{"node3"});
}

}  // namespace
}  // namespace dorv_hub
