// Group services through dorvd with test daemons as members in their own processes:
// joins and the leader, one- and two-phase protocols, state values, node kill and failure
// leaves, expel with its deactivate program, partition and heal with restarts, traffic
// faults, a failure leave whose votes never come, and a heal while a node stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include "platform/hubclient/HubError.h"
#include "platform/hubclient/HubProtocol.h"
#include "platform/hubclient/Wire.h"
#include "tests/cluster/TestCluster.h"

namespace cluster_test {
namespace {

using namespace dorv_hub;

// The ids of a comma-separated member list, sorted.
std::vector<std::string> sorted(const std::string &members) {
  std::vector<std::string> ids;
  std::stringstream in(members);
  for (std::string id; std::getline(in, id, ',');) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

struct Report {
  std::string provider, leader, members, state;
  bool joined = false;
  std::vector<std::string> history;
  std::string youngest() const { return members.substr(members.rfind(',') + 1); }
  bool has(const std::string &expected) const { return sorted(members) == sorted(expected); }
  bool saw(const std::string &event) const {
    for (const std::string &h : history)
      if (h == event) return true;
    return false;
  }
};

class GroupScenario : public ::testing::Test {
 protected:
  void startCluster(unsigned nodes, const std::string &timeLimit = "5", const std::string &more = "") {
    cluster_ = std::make_unique<TestCluster>(
        nodes, "* td " + TestCluster::testDaemon() + " --join VEK.Test --time-limit " + timeLimit + "\n" + more);
  }
  TestCluster &c() { return *cluster_; }

  std::string ask(const std::string &node, uint16_t code, const std::string &text = "") {
    Reply r = c().hub().request(CHANNEL_CONTROL, CONTROL_DAEMON_REQUEST,
                                WireWriter().str(node).str("td").u8(REQUEST_OTHER).u16(code).u16(0).u16(0).str(text).take());
    std::string all;
    for (const std::string &p : r.pieces) all += p;
    return all;
  }
  // The member's report; empty when its daemon cannot answer now (not running, restarting).
  std::optional<Report> report(const std::string &node) {
    std::string text;
    try {
      text = ask(node, 6);
    } catch (const HubError &) {
      return std::nullopt;
    }
    Report r;
    std::istringstream in(text);
    std::string first;
    std::getline(in, first);
    std::istringstream fields(first);
    for (std::string f; fields >> f;) {
      std::string key = f.substr(0, f.find('=')), value = f.substr(f.find('=') + 1);
      if (key == "provider") r.provider = value;
      if (key == "leader") r.leader = value;
      if (key == "members") r.members = value;
      if (key == "state") r.state = value;
      if (key == "joined") r.joined = value == "1";
    }
    for (std::string line; std::getline(in, line);) r.history.push_back(line);
    return r;
  }
  bool allSee(const std::vector<std::string> &nodes, const std::function<bool(const Report &)> &holds) {
    return c().waitUntil([&] {
      for (const std::string &n : nodes) {
        std::optional<Report> r = report(n);
        if (!r || !holds(*r)) return false;
      }
      return true;
    });
  }

  std::unique_ptr<TestCluster> cluster_;
};

const std::vector<std::string> ALL3 = {"node1", "node2", "node3"};
const char *MEMBERS3 = "65537,131074,196611";  // node << 16 | instance, instance = node number

TEST_F(GroupScenario, MembersJoinSeeOneLeaderRunProtocolsAndSeeAKilledNodeLeave) {
  startCluster(3);
  ASSERT_TRUE(allSee(ALL3, [](const Report &r) { return r.joined && r.has(MEMBERS3); }));
  // One membership order for every member; its first member is the leader.
  std::optional<Report> first = report("node1");
  for (const std::string &n : ALL3) {
    std::optional<Report> r = report(n);
    EXPECT_EQ(r->members, first->members);
    EXPECT_EQ(r->leader, first->members.substr(0, first->members.find(',')));
    EXPECT_TRUE(r->saw("hosts full 65536,131072,196608") || r->saw("hosts full 65536") ||
                r->saw("hosts full 65536,131072")) << n;
  }
  EXPECT_EQ(report("node2")->provider, "131074");

  // One phase: approved at once, without votes.
  EXPECT_EQ(ask("node2", 8, "hello"), "HA_GS_OK");
  ASSERT_TRUE(allSee(ALL3, [](const Report &r) { return r.saw("approved message hello"); }));
  for (const std::string &n : ALL3) EXPECT_FALSE(report(n)->saw("phase 1 message hello")) << n;

  // Two phases: everyone votes CONTINUE, then APPROVE.
  EXPECT_EQ(ask("node3", 7, "2phase-a"), "HA_GS_OK");
  ASSERT_TRUE(allSee(ALL3, [](const Report &r) { return r.saw("approved message 2phase-a"); }));
  for (const std::string &n : ALL3) {
    Report r = *report(n);
    EXPECT_TRUE(r.saw("phase 1 message 2phase-a")) << n;
    EXPECT_TRUE(r.saw("phase 2 message 2phase-a")) << n;
  }

  // A state value proposed with one phase becomes the group's state everywhere.
  EXPECT_EQ(ask("node1", 9, "S1"), "HA_GS_OK");
  ASSERT_TRUE(allSee(ALL3, [](const Report &r) { return r.state == "S1"; }));

  // A killed node's member leaves by failure; its node is gone from host membership.
  ASSERT_EQ(c().ctl({"kill-node", "node3"}).status, 0);
  ASSERT_TRUE(allSee({"node1", "node2"}, [](const Report &r) {
    return r.has("65537,131074") && r.saw("approved failure-leave changing 196611") && r.saw("hosts leave 196608");
  }));

  // Back up, it joins again behind the older members.
  ASSERT_EQ(c().ctl({"start-node", "node3"}).status, 0);
  ASSERT_TRUE(allSee(ALL3, [](const Report &r) { return r.has(MEMBERS3); }));

  // A goodbye leaves at once; the others see a failure leave.
  EXPECT_EQ(ask("node2", 11), "HA_GS_OK");
  ASSERT_TRUE(allSee({"node1", "node3"}, [](const Report &r) { return r.has("65537,196611"); }));
}

TEST_F(GroupScenario, HealDissolvesTheLosingSideWhoseDaemonsRestartAndRejoin) {
  // "quits" exits through exitNoRestart at its first start on each node.
  startCluster(3, "5", "* quits " + TestCluster::testDaemon() + " --exit-once 255\n");
  ASSERT_TRUE(allSee(ALL3, [](const Report &r) { return r.has(MEMBERS3); }));
  ASSERT_TRUE(c().waitUntil([&] {
    for (const std::string &n : ALL3)
      if (c().daemon(n, "quits").state != "down") return false;
    return true;
  }));

  ASSERT_EQ(c().ctl({"partition", "node1"}).status, 0);
  ASSERT_TRUE(allSee({"node1"}, [](const Report &r) { return r.members == "65537"; }));
  ASSERT_TRUE(allSee({"node2", "node3"}, [](const Report &r) { return r.has("131074,196611"); }));
  // Each side runs its own protocols.
  EXPECT_EQ(ask("node1", 8, "alone"), "HA_GS_OK");
  ASSERT_TRUE(allSee({"node1"}, [](const Report &r) { return r.saw("approved message alone"); }));
  EXPECT_FALSE(report("node2")->saw("approved message alone"));

  // The smaller side loses: its group dissolves, its daemon exits 255 and is restarted.
  CommandResult heal = c().ctl({"heal"});
  ASSERT_EQ(heal.status, 0);
  EXPECT_EQ(heal.out, "healed; groups dissolved and daemons restart on node1\n");
  ASSERT_TRUE(c().waitUntil([&] {
    DaemonRow d = c().daemon("node1", "td");
    return d.restarts == 1 && d.state == "running" && d.lastExit == "exit status 255";
  }));
  ASSERT_TRUE(allSee(ALL3, [](const Report &r) { return r.has(MEMBERS3); }));
  // A daemon that had exited with 255 on the losing side is started again after the heal;
  // on the winning side it stays down.
  ASSERT_TRUE(c().waitUntil([&] { return c().daemon("node1", "quits").state == "running"; }));
  EXPECT_EQ(c().daemon("node2", "quits").state, "down");
  // The rejoined member is the youngest.
  EXPECT_EQ(report("node2")->youngest(), "65537");
  EXPECT_EQ(c().daemon("node2", "td").restarts, 0u);
}

TEST_F(GroupScenario, ExpelRunsTheDeactivateProgramThatEndsTheDaemonForARestart) {
  startCluster(3);
  ASSERT_TRUE(allSee(ALL3, [](const Report &r) { return r.has(MEMBERS3); }));
  int32_t pid = c().daemon("node2", "td").pid;
  EXPECT_EQ(ask("node1", 10, "131074"), "HA_GS_OK");
  ASSERT_TRUE(c().waitUntil([&] {
    DaemonRow d = c().daemon("node2", "td");
    return d.restarts == 1 && d.pid != pid && d.lastExit.find("signal 6") != std::string::npos;
  }));
  ASSERT_TRUE(allSee(ALL3, [](const Report &r) { return r.has(MEMBERS3) && r.youngest() == "131074"; }));
  EXPECT_TRUE(report("node1")->saw("approved expel changing 131074"));
}

TEST_F(GroupScenario, DroppedTrafficTimesOutAPhaseAndDelayedTrafficKeepsItsOrder) {
  startCluster(3, "1");
  ASSERT_TRUE(allSee(ALL3, [](const Report &r) { return r.has(MEMBERS3); }));

  // node3 hears nothing: its vote is missing, the time limit passes, the default vote
  // (REJECT) rejects, and the late member is announced.
  ASSERT_EQ(c().ctl({"traffic", "node3", "--drop"}).status, 0);
  EXPECT_EQ(ask("node1", 7, "2phase-lost"), "HA_GS_OK");
  ASSERT_TRUE(allSee({"node1", "node2"}, [](const Report &r) {
    return r.saw("rejected message") && r.saw("announcement 2 listing 196611");
  }));
  EXPECT_FALSE(report("node3")->saw("phase 1 message 2phase-lost"));

  ASSERT_EQ(c().ctl({"traffic", "node3"}).status, 0);
  ASSERT_EQ(c().ctl({"traffic", "node2", "--delay-ms", "100"}).status, 0);
  EXPECT_EQ(ask("node1", 7, "2phase-slow"), "HA_GS_OK");
  ASSERT_TRUE(allSee(ALL3, [](const Report &r) { return r.saw("approved message 2phase-slow"); }));
  Report slow = *report("node2");
  auto at = [&](const std::string &e) { return std::find(slow.history.begin(), slow.history.end(), e) - slow.history.begin(); };
  EXPECT_LT(at("phase 1 message 2phase-slow"), at("phase 2 message 2phase-slow"));
  EXPECT_LT(at("phase 2 message 2phase-slow"), at("approved message 2phase-slow"));
}

TEST_F(GroupScenario, AFailureLeaveWhoseVotesNeverComeRemovesTheDeadMemberForItsRestart) {
  startCluster(3, "2");
  ASSERT_TRUE(allSee(ALL3, [](const Report &r) { return r.has(MEMBERS3); }));
  // node2's member hears nothing, so it never votes in node3's failure leave: the time
  // limit passes and the default vote REJECT is overruled.
  ASSERT_EQ(c().ctl({"traffic", "node2", "--drop"}).status, 0);
  ASSERT_EQ(c().ctl({"kill-node", "node3"}).status, 0);
  ASSERT_TRUE(allSee({"node1"}, [](const Report &r) {
    return r.has("65537,131074") && r.saw("approved failure-leave changing 196611");
  }));
  EXPECT_TRUE(report("node1")->saw("announcement 2 listing 131074"));
  EXPECT_FALSE(report("node1")->saw("rejected failure-leave"));

  // Restarted, node3's daemon joins once: no member lists its provider twice.
  ASSERT_EQ(c().ctl({"traffic", "node2"}).status, 0);
  ASSERT_EQ(c().ctl({"start-node", "node3"}).status, 0);
  ASSERT_TRUE(allSee(ALL3, [](const Report &r) { return r.joined && r.has(MEMBERS3); }));
}

TEST_F(GroupScenario, AHealWhileANodeStopsDissolvesOnlyTheSideTheClusterChose) {
  // "slow" keeps node2 stopping until the controller's stop grace (5 s) ends it.
  startCluster(3, "5", "node2 slow " + TestCluster::testDaemon() + " --ignore-stop\n");
  ASSERT_TRUE(allSee(ALL3, [](const Report &r) { return r.has(MEMBERS3); }));
  ASSERT_EQ(c().ctl({"partition", "node1"}).status, 0);
  ASSERT_TRUE(allSee({"node1"}, [](const Report &r) { return r.members == "65537"; }));
  ASSERT_TRUE(allSee({"node2", "node3"}, [](const Report &r) { return r.has("131074,196611"); }));
  const int32_t node1Pid = c().daemon("node1", "td").pid;

  CommandResult stopped;
  std::thread stop([&] { stopped = c().ctl({"stop-node", "node2"}); });
  bool stopping = c().waitUntil([&] {
    return readFile(c().home() + "/dorvd.log").find("node node2 stopping") != std::string::npos;
  });
  // One node up on each side (node2 is stopping): the tie goes to node1's side.
  CommandResult heal = c().ctl({"heal"});
  stop.join();
  ASSERT_TRUE(stopping);
  ASSERT_EQ(heal.status, 0);
  EXPECT_EQ(heal.out, "healed; groups dissolved and daemons restart on node3\n");
  EXPECT_EQ(stopped.status, 0) << stopped.err;

  // node3's daemon exits at the dissolve and is restarted; node1's keeps its group.
  ASSERT_TRUE(c().waitUntil([&] {
    DaemonRow d = c().daemon("node3", "td");
    return d.restarts == 1 && d.state == "running" && d.lastExit == "exit status 255";
  }));
  ASSERT_TRUE(allSee({"node1", "node3"}, [](const Report &r) { return r.joined && r.has("65537,196611"); }));
  DaemonRow kept = c().daemon("node1", "td");
  EXPECT_EQ(kept.pid, node1Pid);
  EXPECT_EQ(kept.restarts, 0u);
  EXPECT_FALSE(report("node1")->saw("dissolved"));
}

}  // namespace
}  // namespace cluster_test
