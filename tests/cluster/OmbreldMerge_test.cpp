// VEK.Ombreld's merge rule on a three-node cluster: cut off alone, the master keeps a group
// of its own while the other two choose a new master; at the heal the smaller side's group
// is dissolved, so its daemon writes system-log message 14 and ends with 255, the others
// carry on under their master, and the node, back in the domain, rejoins under it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cluster/OmbreldScenario.h"
#include "tests/cluster/TestCluster.h"

namespace cluster_test {

TEST(OmbreldMerge, TheSmallerSideGivesWayAtTheHeal) {
  TestCluster c(3, "* VEK.Ombreld " + ombreldProgram() + "\n");
  const std::vector<std::string> all = {"node1", "node2", "node3"};
  Agreement group;
  ASSERT_TRUE(eventually([&] { return newClusterSettled(c, all, group); })) << statusOfAll(c, all);
  const std::string cut = group.masterNode;
  const std::vector<std::string> rest = allBut(all, cut);

  // Two groups, each with its own master.
  ASSERT_EQ(c.ctl({"partition", cut}).status, 0);
  Agreement alone, majority;
  ASSERT_TRUE(eventually([&] { return agreeInConfig(c, {cut}, 1, alone) && agreeInConfig(c, rest, 2, majority); }))
      << statusOfAll(c, all);
  EXPECT_EQ(alone.master, group.master);
  EXPECT_NE(majority.master, group.master);

  ASSERT_EQ(c.ctl({"heal"}).status, 0);
  ASSERT_TRUE(c.waitUntil([&] { return c.daemon(cut, "VEK.Ombreld").lastExit == "exit status 255"; }))
      << c.daemon(cut, "VEK.Ombreld").lastExit;
  const std::string dissolved = "VEK.Ombrel group has been dissolved .";
  EXPECT_EQ(occurrences(systemLog(c, cut), dissolved), 1u) << systemLog(c, cut);

  // dorvd brings the daemons of a node that comes back into the domain up again.
  Agreement healed;
  ASSERT_TRUE(eventually([&] { return agreeInConfig(c, all, 3, healed); })) << statusOfAll(c, all);
  EXPECT_EQ(healed.master, majority.master);
  EXPECT_EQ(healed.cvn, group.cvn);
  EXPECT_EQ(c.daemon(cut, "VEK.Ombreld").restarts, 1u);
  for (const std::string &node : rest) {
    EXPECT_EQ(occurrences(systemLog(c, node), dissolved), 0u) << node << ": " << systemLog(c, node);
    EXPECT_EQ(c.daemon(node, "VEK.Ombreld").restarts, 0u) << node;
  }
}

}  // namespace cluster_test
