// The agent resource managers through faults, driven with dorvctl on a three-node cluster:
// a define made while its node's manager is down is listed once that manager runs, and
// again after the cluster was stopped and started, and an undefine made while it is down is
// listed no more; a node cut off alone refuses changes
// with the quorum error and serves again after the heal with the winners' resources; a
// resource whose manager died during its start is offline in the restarted manager and
// takes later requests; the managers end without a fault when dorvd is killed under them.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "tests/cluster/AgentCluster.h"

namespace cluster_test {
namespace {

constexpr auto kRecheck = std::chrono::milliseconds(200);
const char *const kTest = AgentCluster::TEST_CLASS;

void killManager(TestCluster &cluster, const std::string &node, const std::string &name) {
  ::kill(cluster.daemon(node, name).pid, SIGKILL);
}

// Runs a change right after a manager died: the other nodes' managers refuse changes, and
// make none, until they have settled its departure.
CommandResult ctlOnceSettled(AgentCluster &c, const std::vector<std::string> &args) {
  CommandResult r;
  c.cluster().waitUntil(
      [&] {
        r = c.ctl(args);
        return r.err.find("2650-075") == std::string::npos;
      },
      std::chrono::seconds(20), kRecheck);
  return r;
}

// The names of the class's resources that every node lists alike; a node that differs
// gives {"<differs>"}.
std::set<std::string> namesOnEveryNode(const AgentCluster &c, const std::string &className) {
  std::set<std::string> first;
  for (const std::string &node : c.nodes()) {
    std::set<std::string> names;
    for (const auto &[handle, attrs] : c.listed(className, node)) names.insert(attrs.at("Name"));
    if (node == c.nodes().front()) first = names;
    if (names != first) return {"<differs>"};
  }
  return first;
}

// The OpState of the named resource, as the first node lists it.
std::string opStateOf(const AgentCluster &c, const std::string &name) {
  for (const auto &[handle, attrs] : c.listed(kTest, c.nodes().front()))
    if (attrs.at("Name") == name) return attrs.at("OpState");
  return "";
}

TEST(AgentFaults, DefinesWhileTheNodesManagerIsDownAreListedOnceItRunsAndAfterRestarts) {
  AgentCluster c(3);
  const std::string node2 = c.nodeId("node2");
  killManager(c.cluster(), "node2", "VEK.Ninveld");
  std::set<std::string> defined;
  for (int i = 0; i < 5; ++i) {
    const std::string name = "away" + std::to_string(i);
    CommandResult r = ctlOnceSettled(c, {"define", kTest, "Name=" + name, "NodeIDs=" + node2});
    ASSERT_EQ(r.status, 0) << r.err;
    defined.insert(name);
  }
  ASSERT_TRUE(c.waitServed());
  EXPECT_TRUE(c.cluster().waitUntil([&] { return namesOnEveryNode(c, kTest) == defined; }, std::chrono::seconds(20),
                                    kRecheck));
  for (bool kill : {false, true}) {
    SCOPED_TRACE(kill ? "dorvd killed and started" : "stopped and started");
    c.cluster().restartDorvd(kill);
    ASSERT_TRUE(c.waitServed());
    EXPECT_TRUE(c.cluster().waitUntil([&] { return namesOnEveryNode(c, kTest) == defined; },
                                      std::chrono::seconds(20), kRecheck));
  }
  ASSERT_EQ(c.ctl({"online", kTest, "away0"}).status, 0);
  EXPECT_TRUE(c.cluster().waitUntil([&] { return opStateOf(c, "away0") == "1"; }, std::chrono::seconds(20), kRecheck));
  // Undefined while its node's manager is down, a resource is listed no more once that
  // manager runs again.
  killManager(c.cluster(), "node2", "VEK.Ninveld");
  ASSERT_EQ(ctlOnceSettled(c, {"undefine", kTest, "away1", "--force"}).status, 0);
  defined.erase("away1");
  ASSERT_TRUE(c.waitServed());
  EXPECT_TRUE(c.cluster().waitUntil([&] { return namesOnEveryNode(c, kTest) == defined; }, std::chrono::seconds(20),
                                    kRecheck));
}

TEST(AgentFaults, ALoneNodeRefusesChangesAndServesAgainAfterTheHeal) {
  AgentCluster c(3);
  const std::string node3 = c.nodeId("node3");
  ASSERT_EQ(c.ctl({"define", kTest, "Name=before", "NodeIDs=" + node3}).status, 0);
  ASSERT_EQ(c.ctl({"partition", "node3"}).status, 0);
  ASSERT_EQ(c.ctl({"define", kTest, "Name=winners", "NodeIDs=" + node3}).status, 0);
  for (const std::vector<std::string> &refused :
       {std::vector<std::string>{"define", kTest, "Name=alone"}, {"undefine", kTest, "before", "--force"},
        {"change", kTest, "before", "TimeToStop=1"}}) {
    std::vector<std::string> args = refused;
    args.insert(args.end(), {"--node", "node3"});
    CommandResult r = c.ctl(args);
    EXPECT_EQ(r.status, 1) << refused[0];
    EXPECT_NE(r.err.find("the node's side of the peer domain has no quorum. (error 262157)"), std::string::npos)
        << r.err;
  }
  ASSERT_EQ(c.ctl({"heal"}).status, 0);
  const auto healed = std::chrono::steady_clock::now();
  EXPECT_TRUE(c.cluster().waitUntil(
      [&] { return c.ctl({"define", kTest, "Name=after", "NodeIDs=" + node3, "--node", "node3"}).status == 0; },
      std::chrono::seconds(20), kRecheck));
  EXPECT_LT(std::chrono::steady_clock::now() - healed, std::chrono::seconds(10));
  const std::set<std::string> expected = {"before", "winners", "after"};
  EXPECT_TRUE(c.cluster().waitUntil([&] { return namesOnEveryNode(c, kTest) == expected; }, std::chrono::seconds(20),
                                    kRecheck));
  EXPECT_EQ(c.ctl({"online", kTest, "winners", "--node", "node1"}).status, 0);
}

TEST(AgentFaults, AStartCutShortByItsManagersDeathEndsOfflineAndLaterRequestsAct) {
  AgentCluster c(3);
  ASSERT_EQ(c.ctl({"define", kTest, "Name=slow", "NodeIDs=" + c.nodeId("node2"), "TimeToStart=30"}).status, 0);
  ASSERT_EQ(c.ctl({"online", kTest, "slow"}).status, 0);
  ASSERT_TRUE(c.cluster().waitUntil([&] { return opStateOf(c, "slow") == "5"; }, std::chrono::seconds(20), kRecheck));
  killManager(c.cluster(), "node2", "VEK.Ninveld");
  ASSERT_TRUE(c.waitServed());
  EXPECT_TRUE(c.cluster().waitUntil([&] { return opStateOf(c, "slow") == "2"; }, std::chrono::seconds(20), kRecheck));
  ASSERT_EQ(c.ctl({"change", kTest, "slow", "TimeToStart=0"}).status, 0);
  ASSERT_EQ(c.ctl({"online", kTest, "slow"}).status, 0);
  EXPECT_TRUE(c.cluster().waitUntil([&] { return opStateOf(c, "slow") == "1"; }, std::chrono::seconds(20), kRecheck));
  ASSERT_EQ(c.ctl({"reset", kTest, "slow"}).status, 0);
  EXPECT_TRUE(c.cluster().waitUntil([&] { return opStateOf(c, "slow") == "2"; }, std::chrono::seconds(20), kRecheck));
}

// Under the address sanitizer the fixture fails the test on any report in the managers'
// output.
TEST(AgentFaults, TheManagersEndWithoutAFaultWhenDorvdIsKilled) {
  AgentCluster c(3);
  ASSERT_EQ(c.ctl({"define", kTest, "Name=kept", "NodeIDs=" + c.nodeId("node1")}).status, 0);
  std::vector<int32_t> managers;
  for (const DaemonRow &d : c.cluster().daemons()) managers.push_back(d.pid);
  const int32_t dorvd = std::stoi(parseListing(c.ctl({"info", "--json"}).out).at(0).at("dorvd_pid"));
  ::kill(dorvd, SIGKILL);
  for (int32_t pid : managers) EXPECT_TRUE(waitProcessGone(pid, std::chrono::seconds(30))) << pid;
}

}  // namespace
}  // namespace cluster_test
