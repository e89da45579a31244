// The master's engine on a three-node cluster of VEK.Ombreld: only the master makes the engine
// and loads the policy's engine file; the engine's view is seen in what the master publishes
// to the cluster's event log (the built-in publisher module) and in the bridge's lines of the
// master's trace. A node killed is suspended in the engine and resumed after
// ResourceRestartTimeOut, and is Online again once started; a new master takes the engine over
// when the master's daemon is killed; a master whose engine file is refused stays up.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/cluster/OmbreldScenario.h"
#include "tests/cluster/TestCluster.h"

namespace cluster_test {
namespace {

const std::vector<std::string> kAll = {"node1", "node2", "node3"};

class OmbreldEngine : public ::testing::Test {
 protected:
  OmbreldEngine() : cluster_(3, "* VEK.Ombreld " + ombreldProgram() + "\n") {
    EXPECT_TRUE(eventually([&] { return newClusterSettled(cluster_, kAll, group_); })) << statusOfAll(cluster_, kAll);
  }

  std::string eventLog() { return readFile(cluster_.home() + "/dorvd.log"); }
  std::string trace(const std::string &node) {
    return ombreldTrace(cluster_, node);
  }
  // The engine events a node's daemon published that carry every one of `parts`.
  size_t published(const std::string &node, const std::vector<std::string> &parts) {
    const std::string log = eventLog(), from = node + "/VEK.Ombreld: event ";
    size_t count = 0;
    for (size_t at = log.find(from); at != std::string::npos; at = log.find(from, at + 1)) {
      const std::string line = log.substr(at, log.find('\n', at) - at);
      bool all = true;
      for (const std::string &part : parts) all = all && line.find(part) != std::string::npos;
      if (all) ++count;
    }
    return count;
  }
  // The master's engine knows the cluster in quorum and every one of `nodes` Online.
  bool engineSeesOnline(const std::string &master, const std::vector<std::string> &nodes, size_t times = 1) {
    if (published(master, {"resource/nature=Cluster resource", "flag/quorum=Quorum achieved"}) == 0) return false;
    for (const std::string &node : nodes)
      if (published(master, {" 1=" + node + "/Node/VEK.PeerNode ", " status/observed=Online "}) < times) return false;
    return true;
  }

  TestCluster cluster_;
  Agreement group_;
};

TEST_F(OmbreldEngine, OnlyTheMasterRunsTheEngineWhichFollowsAKilledNodeUntilItIsBack) {
  const std::string master = group_.masterNode;
  ASSERT_TRUE(eventually([&] { return engineSeesOnline(master, kAll); })) << eventLog();
  EXPECT_NE(trace(master).find("*** TOLVA_KARV Started ***"), std::string::npos);
  for (const std::string &other : allBut(kAll, master)) {
    EXPECT_EQ(published(other, {}), 0u) << other;
    EXPECT_EQ(trace(other).find("TOLVA_KARV Constructor called"), std::string::npos) << other;
  }
  const DaemonRow daemon = cluster_.daemon(master, "VEK.Ombreld");

  const std::string victim = master == "node3" ? "node2" : "node3";
  const std::string engineName = victim + "/Node/VEK.PeerNode";
  ASSERT_EQ(cluster_.ctl({"kill-node", victim}).status, 0);
  // Suspended when it leaves, resumed ResourceRestartTimeOut seconds later.
  size_t suspended = std::string::npos, resumed = std::string::npos;
  EXPECT_TRUE(eventually([&] {
    const std::string lines = trace(master);
    suspended = lines.find("Resource recovery suspended: " + engineName);
    resumed = lines.find("Resource recovery resumed: " + engineName);
    return suspended != std::string::npos && resumed != std::string::npos;
  })) << trace(master);
  EXPECT_LT(suspended, resumed);

  ASSERT_EQ(cluster_.ctl({"start-node", victim}).status, 0);
  Agreement back;
  ASSERT_TRUE(eventually([&] { return agreeInConfig(cluster_, kAll, 3, back); })) << statusOfAll(cluster_, kAll);
  EXPECT_TRUE(eventually([&] { return engineSeesOnline(master, {victim}, 2); })) << eventLog();
  // The engine decided with the daemon up all along: no restart, no other master.
  EXPECT_EQ(back.masterNode, master);
  const DaemonRow after = cluster_.daemon(master, "VEK.Ombreld");
  EXPECT_EQ(after.pid, daemon.pid);
  EXPECT_EQ(after.restarts, 0);
}

TEST_F(OmbreldEngine, ANewMasterTakesTheEngineOverWhenTheMastersDaemonIsKilled) {
  const std::string master = group_.masterNode;
  ASSERT_TRUE(eventually([&] { return engineSeesOnline(master, kAll); })) << eventLog();
  const size_t clusterEvents = published(master, {"resource/nature=Cluster resource"});
  ASSERT_EQ(::kill(cluster_.daemon(master, "VEK.Ombreld").pid, SIGKILL), 0);
  Agreement next;
  ASSERT_TRUE(eventually([&] { return agreeInConfig(cluster_, allBut(kAll, master), 2, next); }))
      << statusOfAll(cluster_, kAll);
  ASSERT_NE(next.masterNode, master);
  // Only the daemon died: its node stays up, and the new master's engine knows all three.
  EXPECT_TRUE(eventually([&] { return engineSeesOnline(next.masterNode, kAll); })) << eventLog();
  EXPECT_NE(trace(next.masterNode).find("*** TOLVA_KARV Started ***"), std::string::npos);

  // The old master's daemon, started again by dorvd, comes back as a member without an engine.
  ASSERT_TRUE(eventually([&] { return agreeInConfig(cluster_, kAll, 3, next); })) << statusOfAll(cluster_, kAll);
  EXPECT_EQ(published(master, {"resource/nature=Cluster resource"}), clusterEvents);
}

// An engine file the engine refuses (here on every node, so on whichever becomes master):
// the master's daemon stays up and in the group without automating, and its trace says why.
TEST_F(OmbreldEngine, AMasterWhoseEngineFileIsRefusedStaysUpWithoutAutomating) {
  for (const std::string &node : kAll) ASSERT_EQ(cluster_.ctl({"stop-node", node}).status, 0);
  for (const std::string &node : kAll) {
    const std::string deck = cluster_.home() + "/nodes/" + node + "/usr/sbin/dorv/bin/TOLVA_LOGIC.DVS";
    ASSERT_EQ(std::remove(deck.c_str()), 0) << deck;
    std::ofstream(deck) << "not an engine file";
  }
  const size_t before = published(group_.masterNode, {});
  for (const std::string &node : kAll) ASSERT_EQ(cluster_.ctl({"start-node", node}).status, 0);
  Agreement again;
  ASSERT_TRUE(eventually([&] { return agreeInConfig(cluster_, kAll, 3, again); })) << statusOfAll(cluster_, kAll);
  EXPECT_TRUE(eventually([&] {
    return trace(again.masterNode).find("TOLVA::firstStart the engine file /usr/sbin/dorv/bin/TOLVA_LOGIC.DVS did not "
                                        "run (result 1): the daemon does not automate") != std::string::npos;
  })) << trace(again.masterNode);
  const DaemonRow daemon = cluster_.daemon(again.masterNode, "VEK.Ombreld");
  EXPECT_EQ(daemon.state, "running");
  EXPECT_EQ(daemon.restarts, 0);
  EXPECT_EQ(published(again.masterNode, {}), again.masterNode == group_.masterNode ? before : 0u);
}

}  // namespace
}  // namespace cluster_test
