// VEK.Ombreld ended abnormally, as die ends it (abort), on a three-node cluster: dorvd starts
// it again, and it rejoins the group under the same master with the group's configuration
// version, while the other members record its leave and its join.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "tests/cluster/OmbreldScenario.h"
#include "tests/cluster/TestCluster.h"

namespace cluster_test {

TEST(OmbreldRestart, AnAbortedDaemonIsRestartedAndRejoinsUnderTheSameMaster) {
  TestCluster c(3, "* VEK.Ombreld " + ombreldProgram() + "\n");
  const std::vector<std::string> all = {"node1", "node2", "node3"};
  Agreement group;
  ASSERT_TRUE(eventually([&] { return newClusterSettled(c, all, group); })) << statusOfAll(c, all);

  const std::string victim = group.masterNode == "node3" ? "node2" : "node3";
  const DaemonRow before = c.daemon(victim, "VEK.Ombreld");
  ASSERT_EQ(before.state, "running");
  ASSERT_EQ(::kill(before.pid, SIGABRT), 0);
  ASSERT_TRUE(c.waitUntil([&] {
    const DaemonRow now = c.daemon(victim, "VEK.Ombreld");
    return now.restarts == 1 && now.state == "running";
  })) << c.daemon(victim, "VEK.Ombreld").lastExit;
  EXPECT_EQ(c.daemon(victim, "VEK.Ombreld").lastExit, "killed by signal 6 (Aborted)");

  Agreement after;
  ASSERT_TRUE(eventually([&] { return agreeInConfig(c, all, 3, after); })) << statusOfAll(c, all);
  EXPECT_EQ(after.master, group.master);
  EXPECT_EQ(after.cvn, group.cvn);
  const std::string left = "A  member has left. Node number = " + victim.substr(4);
  const std::string back = "A new member has joined. Node number = " + victim.substr(4);
  const std::string log = systemLog(c, group.masterNode);
  EXPECT_EQ(occurrences(log, left), 1u) << log;
  EXPECT_EQ(occurrences(log, back), 2u) << "the first join and the rejoin: " << log;
}

}  // namespace cluster_test
