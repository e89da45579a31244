// VEK.Ombreld's active version survives a restart of the whole cluster: every daemon reads
// the version its registry holds when it starts, so the group founded again finds nothing
// to write and keeps the configuration version it had.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cluster/OmbreldScenario.h"
#include "tests/cluster/TestCluster.h"

namespace cluster_test {

TEST(OmbreldActiveVersion, ARestartedClusterWritesNoNewConfigurationVersion) {
  TestCluster c(3, "* VEK.Ombreld " + ombreldProgram() + "\n");
  const std::vector<std::string> all = {"node1", "node2", "node3"};
  Agreement before;
  ASSERT_TRUE(eventually([&] { return newClusterSettled(c, all, before); })) << statusOfAll(c, all);
  const std::string avn = field(status(c, before.masterNode), "Our AVN              : ");

  // Two nodes found the group again; a version the founder wrote would be committed before
  // the third node's join, whose agreement is looked at.
  for (const std::string &node : all) ASSERT_EQ(c.ctl({"stop-node", node}).status, 0);
  const std::vector<std::string> founders = allBut(all, "node3");
  for (const std::string &node : founders) ASSERT_EQ(c.ctl({"start-node", node}).status, 0);
  Agreement founded;
  ASSERT_TRUE(eventually([&] { return agreeInConfig(c, founders, 2, founded); })) << statusOfAll(c, founders);
  ASSERT_EQ(c.ctl({"start-node", "node3"}).status, 0);
  Agreement after;
  ASSERT_TRUE(eventually([&] { return agreeInConfig(c, all, 3, after); })) << statusOfAll(c, all);
  EXPECT_EQ(after.cvn, before.cvn) << statusOfAll(c, all);
  for (const std::string &node : all) EXPECT_EQ(field(status(c, node), "Our AVN              : "), avn) << node;
}

}  // namespace cluster_test
