// The cluster's settings (VEK.TOLVAControl) on a three-node cluster of VEK.Ombreld, driven with
// dorvctl: every node reads the same settings, a change made through a node that is not the
// master is seen on every node, a refused value reaches dorvctl as its message with exit
// status 1, a change stays when the master's daemon is killed, and the class's diagnosis
// action answers.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "tests/cluster/OmbreldScenario.h"
#include "tests/cluster/TestCluster.h"

namespace cluster_test {
namespace {

const std::vector<std::string> kAll = {"node1", "node2", "node3"};

class OmbreldControl : public ::testing::Test {
 protected:
  OmbreldControl() : cluster_(3, "* VEK.Ombreld " + ombreldProgram() + "\n") {
    EXPECT_TRUE(eventually([&] { return newClusterSettled(cluster_, kAll, group_); })) << statusOfAll(cluster_, kAll);
    EXPECT_TRUE(eventually([&] { return allServe(); })) << readFile(cluster_.home() + "/dorvd.log");
  }

  bool allServe() { return cluster_test::allServe(cluster_, kAll, "VEK.Ombreld", {"VEK.TOLVAControl"}); }

  CommandResult on(const std::string &node, std::vector<std::string> args) {
    args.insert(args.end(), {"--node", node});
    return cluster_.ctl(std::move(args));
  }
  std::string notMaster() const { return group_.masterNode == "node3" ? "node2" : "node3"; }
  std::string settings(const std::string &node) { return on(node, {"class", "VEK.TOLVAControl"}).out; }
  bool everyNodeReads(const std::string &expected) {
    for (const std::string &node : kAll)
      if (settings(node).find(expected) == std::string::npos) return false;
    return true;
  }

  TestCluster cluster_;
  Agreement group_;
};

TEST_F(OmbreldControl, SettingsAreReadChangedAndRefusedThroughAnyNodeAndOutliveTheMaster) {
  const CommandResult read = on(notMaster(), {"class", "VEK.TOLVAControl"});
  ASSERT_EQ(read.status, 0) << read.err;
  EXPECT_NE(read.out.find("ResourceRestartTimeOut = "), std::string::npos) << read.out;
  EXPECT_NE(read.out.find("TimeOut = "), std::string::npos) << read.out;

  const CommandResult changed = on(notMaster(), {"change-class", "VEK.TOLVAControl", "ResourceRestartTimeOut=123"});
  ASSERT_EQ(changed.status, 0) << changed.err;
  EXPECT_TRUE(eventually([&] { return everyNodeReads("ResourceRestartTimeOut = 123\n"); }))
      << settings("node1");

  const CommandResult refused = on(notMaster(), {"change-class", "VEK.TOLVAControl", "ResourceRestartTimeOut=1"});
  EXPECT_EQ(refused.status, 1) << refused.out;
  EXPECT_NE(refused.err.find("3174-302"), std::string::npos) << refused.err;
  EXPECT_TRUE(everyNodeReads("ResourceRestartTimeOut = 123\n")) << settings("node1");

  const DaemonRow master = cluster_.daemon(group_.masterNode, "VEK.Ombreld");
  ASSERT_EQ(::kill(master.pid, SIGKILL), 0);
  Agreement next;
  ASSERT_TRUE(eventually([&] { return agreeInConfig(cluster_, allBut(kAll, group_.masterNode), 2, next); }))
      << statusOfAll(cluster_, kAll);
  for (const std::string &node : allBut(kAll, group_.masterNode))
    EXPECT_TRUE(eventually([&] { return settings(node).find("ResourceRestartTimeOut = 123\n") != std::string::npos; }))
        << node << settings(node);
}

TEST_F(OmbreldControl, TheDiagnosisActionAnswersFromAnyNode) {
  const CommandResult diagnosed = on(notMaster(), {"action", "VEK.TOLVAControl", "qeldiag", "Resource Name=s:Cluster"});
  const std::string answer = diagnosed.out + diagnosed.err;
  EXPECT_TRUE(diagnosed.status == 0 || answer.find("3174-303") != std::string::npos) << answer;
  EXPECT_EQ(answer.find("has no action"), std::string::npos) << answer;
}

}  // namespace
}  // namespace cluster_test
