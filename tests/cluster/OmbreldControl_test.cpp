// The cluster's settings (VEK.TOLVAControl) on a three-node cluster of VEK.Ombreld, driven with
// dorvctl: every node reads the same settings, a change made through a node that is not the
// master is seen on every node, a refused value reaches dorvctl as its message with exit
// status 1, a change stays when the master's daemon is killed and when the whole cluster is
// stopped and started, and the class's diagnosis action answers.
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

// Every node shows the settings' defaults; each value rule refuses with its message and
// changes nothing; a change with a value that cannot be set keeps the others; the settings
// outlive a stop and start of the whole cluster.
TEST_F(OmbreldControl, EverySettingHasItsDefaultAndItsRulesAndOutlivesAWholeClusterRestart) {
  for (const char *expected : {" TimeOut = 60\n", " RetryCount = 3\n", " Automation = 1\n",
                               " ResourceRestartTimeOut = 5\n", " EnablePublisher = WQT\n", "1.2.0.7"})
    EXPECT_TRUE(everyNodeReads(expected)) << expected << settings("node1");

  const struct {
    std::string value, message;
  } kRefused[] = {
      {"TimeOut=0", "3174-302"},
      {"TimeOut=361", "3174-302"},
      {"RetryCount=11", "3174-302"},
      {"ResourceRestartTimeOut=1", "3174-302"},
      {"ExcludedNodes=0x4001 0x0044 0x00000001 0x00000002 0x00000003 0x00000004", "3174-300"},
  };
  for (const auto &c : kRefused) {
    const CommandResult refused = on(notMaster(), {"change-class", "VEK.TOLVAControl", c.value});
    EXPECT_EQ(refused.status, 1) << c.value << refused.out;
    EXPECT_NE(refused.err.find(c.message), std::string::npos) << c.value << ": " << refused.err;
  }
  EXPECT_TRUE(everyNodeReads(" TimeOut = 60\n")) << settings("node1");

  const CommandResult partly = on("node3", {"change-class", "VEK.TOLVAControl", "TimeOut=90", "Variety=2"});
  EXPECT_NE((partly.out + partly.err).find(std::to_string(0x10005)), std::string::npos) << partly.out << partly.err;
  EXPECT_TRUE(eventually([&] { return everyNodeReads(" TimeOut = 90\n"); })) << settings("node1");

  for (const std::string &node : kAll) ASSERT_EQ(cluster_.ctl({"stop-node", node}).status, 0);
  for (const std::string &node : kAll) ASSERT_EQ(cluster_.ctl({"start-node", node}).status, 0);
  Agreement again;
  ASSERT_TRUE(eventually([&] { return agreeInConfig(cluster_, kAll, 3, again); })) << statusOfAll(cluster_, kAll);
  EXPECT_TRUE(eventually([&] { return allServe() && everyNodeReads(" TimeOut = 90\n"); })) << settings("node1");
  EXPECT_TRUE(everyNodeReads(" RetryCount = 3\n")) << settings("node1");
}

// configCoordination for one node answers Result 1 with its first text (the node is then
// excluded from automation) and does not compare the cluster name; for the whole cluster it
// refuses another cluster's name. The master's engine refuses a data vector it cannot read.
TEST_F(OmbreldControl, TheCoordinationAndDataVectorActionsAnswerThroughAnyNode) {
  const std::string info = cluster_.ctl({"info"}).out;
  const std::string cluster = info.substr(8, info.find('\n') - 8);
  const CommandResult one = on(notMaster(), {"action", "VEK.TOLVAControl", "configCoordination", "Operation=1",
                                             "Cluster Name=s:elsewhere", "Node Name=s:node2"});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_NE(one.out.find("Node can be made offline"), std::string::npos) << one.out;
  const CommandResult other = on(notMaster(), {"action", "VEK.TOLVAControl", "configCoordination", "Operation=0",
                                               "Cluster Name=s:elsewhere", "Node Name=s:"});
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.err.find("3174-301"), std::string::npos) << other.err;
  const CommandResult all = on(notMaster(), {"action", "VEK.TOLVAControl", "configCoordination", "Operation=0",
                                             "Cluster Name=s:" + cluster, "Node Name=s:"});
  EXPECT_EQ(all.status, 0) << cluster << ": " << all.err;
  const CommandResult vector = on(notMaster(), {"action", "VEK.TOLVAControl", "qelDVS", "DVSInput=bin:abc"});
  EXPECT_EQ(vector.status, 1);
  EXPECT_NE(vector.err.find("3174-018"), std::string::npos) << vector.err;
}

// The master's daemon alone (the other nodes up, their daemons stopped) has no configuration
// quorum: ExcludedNodes alone is still set, with a second setting the change answers 3174-010.
TEST_F(OmbreldControl, TheMastersDaemonAloneSetsOnlyTheExcludedNodes) {
  for (const std::string &node : allBut(kAll, group_.masterNode)) {
    const CommandResult stopped = cluster_.ctl({"request", node, "VEK.Ombreld", "stop"});
    ASSERT_EQ(stopped.status, 0) << stopped.err;
  }
  ASSERT_TRUE(eventually([&] {
    return field(status(cluster_, group_.masterNode), "Joined Member Count  : ") == "1";
  })) << status(cluster_, group_.masterNode);
  const std::string excluded = "ExcludedNodes=VEK.PeerNode:" + notMaster();
  const CommandResult alone = on(group_.masterNode, {"change-class", "VEK.TOLVAControl", excluded});
  EXPECT_EQ(alone.status, 0) << alone.err;
  const CommandResult two = on(group_.masterNode, {"change-class", "VEK.TOLVAControl", excluded, "TimeOut=80"});
  EXPECT_EQ(two.status, 1);
  EXPECT_NE(two.err.find("3174-010"), std::string::npos) << two.err;
  EXPECT_NE(settings(group_.masterNode).find("  TimeOut = 60\n"), std::string::npos) << settings(group_.masterNode);
}

TEST_F(OmbreldControl, TheDiagnosisActionAnswersFromAnyNode) {
  const CommandResult diagnosed = on(notMaster(), {"action", "VEK.TOLVAControl", "qeldiag", "Resource Name=s:Cluster"});
  const std::string answer = diagnosed.out + diagnosed.err;
  EXPECT_TRUE(diagnosed.status == 0 || answer.find("3174-303") != std::string::npos) << answer;
  EXPECT_EQ(answer.find("has no action"), std::string::npos) << answer;
}

}  // namespace
}  // namespace cluster_test
