// The policy's placement rules on a three-node cluster of VEK.Ombreld beside VEK.Ninveld,
// driven with dorvctl: groups of floating VEK.Test resources related as DependsOn,
// AntiCollocated and ForceDown, move requests with their move statuses as events, a resource
// that depends on an equivalency of network interfaces, and a group change refused while the
// group runs. Each look of a wait audits the cluster (AutomationCluster.h): no floating resource on
// two up nodes, no daemon restarted, and each scenario's own rules (a dependent never online
// without its supporter, anti-collocated groups never on one node).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/cluster/AutomationCluster.h"
#include "tests/cluster/OmbreldScenario.h"
#include "tests/cluster/Running.h"

namespace cluster_test {
namespace {

using std::chrono::seconds;
using Kind = AutomationCluster::Kind;

constexpr unsigned ONLINE = AutomationCluster::ONLINE, OFFLINE = AutomationCluster::OFFLINE,
                   FAILED_OFFLINE = AutomationCluster::FAILED_OFFLINE;
// A group's move statuses (MoveStatus.Status).
constexpr unsigned MOVE_NONE = 2, EXECUTION_STOP = 8, EXECUTION_START = 0x20, EXECUTION_BACKOUT = 0x40;

class OmbreldPolicyScenarios : public ::testing::Test {
 protected:
  void SetUp() override { c_ = std::make_unique<AutomationCluster>(); }
  void TearDown() override { EXPECT_EQ(c_->findings(), "") << "the audits found"; }

  // Group `group` with floating VEK.Test `member` over `over` (every node when empty); the
  // member's handle.
  std::string floatingGroup(const std::string &group, const std::string &member, std::vector<std::string> more = {},
                            std::vector<std::string> over = {}) {
    std::vector<std::string> args = {"define", "VEK.ResourceGroup", "Name=" + group};
    args.insert(args.end(), more.begin(), more.end());
    c_->must(args);
    return c_->defineFloatingMember(member, group, std::move(over));
  }
  // The up node where floating `member` is online ("" when none) at the last look.
  std::string on(const std::string &member) { return c_->last().onlineNodeOf(member); }
  bool onlineOn(const Snapshot &s, const std::string &group, const std::string &member, const std::string &node) {
    return s.group(group) == ONLINE && s.onlineNodeOf(member) == node;
  }
  std::string seen() { return c_->last().text(); }
  static std::function<bool(const Snapshot &)> online(const std::string &group, const std::string &member) {
    return [=](const Snapshot &s) { return s.group(group) == ONLINE && !s.onlineNodeOf(member).empty(); };
  }
  // The master's trace, past `from`, holds the lines of `parts` in their order.
  bool tracedInOrder(size_t from, const std::vector<std::string> &parts) {
    const std::string trace = c_->trace(c_->master());
    size_t at = from;
    for (const std::string &part : parts) {
      at = trace.find(part, at);
      if (at == std::string::npos) return false;
    }
    return true;
  }
  // The events of the group's move status as it changes, registered when this returns.
  std::unique_ptr<Running> moveStatusEvents(const std::string &group) {
    std::unique_ptr<Running> events =
        c_->running({"events", "VEK.ResourceGroup", "--select", "Name == \"" + group + "\"", "--expression",
                     "MoveStatus.Status != MoveStatus.Status@P", "--attrs", "MoveStatus"});
    const std::string first = events->line();
    EXPECT_EQ(first.rfind("watching ", 0), 0u) << first;
    return events;
  }
  // Reads the events until their move statuses went through `statuses` in order, at most
  // `bound`; `seen` gets every status read.
  static bool movedThrough(Running &events, const std::vector<unsigned> &statuses, std::chrono::seconds bound,
                           std::string &seen) {
    const auto end = std::chrono::steady_clock::now() + bound;
    size_t next = 0;
    while (next < statuses.size()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      const std::string line = events.line(left);
      const size_t at = line.find(" MoveStatus=[");
      if (at == std::string::npos) return false;
      const unsigned status = static_cast<unsigned>(std::stoul(line.substr(at + 13)));
      seen += std::to_string(status) + " ";
      if (status == statuses[next]) ++next;
    }
    return true;
  }
  // The group's requests as ListRequest gives them.
  std::string requests(const std::string &group) {
    return c_->must({"action", "VEK.ResourceGroup", "ListRequest", group, "Option=1"}).out;
  }

  std::unique_ptr<AutomationCluster> c_;
};

// rgApp depends on rgDb: the database comes online first, the application beside it, and a
// kill of their node takes both to one other node, the application again after the database.
TEST_F(OmbreldPolicyScenarios, RelatedGroupsStartTogetherSupporterFirstAndFailOverTogether) {
  floatingGroup("rgDb", "db");
  floatingGroup("rgApp", "app");
  c_->relateGroups("rgApp", Kind::DEPENDS_ON, "rgDb");
  c_->auditSupported("app", "db");
  c_->setNominal("rgDb", true);
  c_->setNominal("rgApp", true);
  auto together = [&](const Snapshot &s) {
    const std::string node = s.onlineNodeOf("db");
    return !node.empty() && onlineOn(s, "rgDb", "db", node) && onlineOn(s, "rgApp", "app", node);
  };
  ASSERT_TRUE(c_->waitFor(together, seconds(40))) << seen();
  const std::string victim = on("db");
  c_->killNode(victim);
  EXPECT_TRUE(
      c_->waitFor([&](const Snapshot &s) { return together(s) && s.onlineNodeOf("db") != victim; }, seconds(40)))
      << victim << " killed: " << seen();
  c_->finalAudit({{"rgDb", ONLINE}, {"rgApp", ONLINE}});
}

// rgA and rgB are anti-collocated: they run apart, and rgA's node killed sends rgA to the node
// that runs neither.
TEST_F(OmbreldPolicyScenarios, AntiCollocatedGroupsRunApartAndAKilledOnesGroupTakesTheFreeNode) {
  floatingGroup("rgA", "a");
  floatingGroup("rgB", "b");
  c_->relateGroups("rgA", Kind::ANTICOLLOCATED, "rgB");
  c_->auditApart("a", "b");
  c_->setNominal("rgA", true);
  c_->setNominal("rgB", true);
  auto both = [](const Snapshot &s) {
    return s.group("rgA") == ONLINE && s.group("rgB") == ONLINE && !s.onlineNodeOf("a").empty() &&
           !s.onlineNodeOf("b").empty();
  };
  ASSERT_TRUE(c_->waitFor(both, seconds(40))) << seen();
  const std::string victim = on("a"), kept = on("b");
  std::string free;
  for (const std::string &node : c_->nodes())
    if (node != victim && node != kept) free = node;
  c_->killNode(victim);
  EXPECT_TRUE(c_->waitFor([&](const Snapshot &s) { return both(s) && onlineOn(s, "rgA", "a", free); }, seconds(40)))
      << victim << " killed: " << seen();
  EXPECT_EQ(on("b"), kept);
  c_->finalAudit({{"rgA", ONLINE}, {"rgB", ONLINE}});
}

// Anti-collocated rgA (priority 5) and rgB (priority 1) over node1 and node2 while node2 is
// down: only rgA runs, and rgB comes online on node2 once it is back.
TEST_F(OmbreldPolicyScenarios, WithOneOfTheirNodesUpOnlyTheAntiCollocatedGroupOfHigherPriorityRuns) {
  c_->killNode("node2");
  floatingGroup("rgA", "a", {"Priority=5"}, {"node1", "node2"});
  floatingGroup("rgB", "b", {"Priority=1"}, {"node1", "node2"});
  c_->relateGroups("rgA", Kind::ANTICOLLOCATED, "rgB");
  c_->auditApart("a", "b");
  c_->setNominal("rgB", true);
  c_->setNominal("rgA", true);
  ASSERT_TRUE(c_->waitFor([&](const Snapshot &s) { return onlineOn(s, "rgA", "a", "node1"); }, seconds(40))) << seen();
  c_->addRule([](const Snapshot &s) { return s.onlineNodeOf("b").empty() ? "" : "b online beside a's only node"; });
  c_->watchFor(seconds(3));
  c_->clearRules();
  c_->auditApart("a", "b");
  c_->startNode("node2");
  EXPECT_TRUE(c_->waitFor(
      [&](const Snapshot &s) { return onlineOn(s, "rgA", "a", "node1") && onlineOn(s, "rgB", "b", "node2"); },
      seconds(40)))
      << seen();
  c_->finalAudit({{"rgA", ONLINE}, {"rgB", ONLINE}});
}

// A move request takes the group to another node; its move status goes through Execution stop,
// Execution start and None, as the events of the group's class show, and no move request is
// left once it is done.
TEST_F(OmbreldPolicyScenarios, AMoveRequestMovesTheGroupAndLeavesNoRequest) {
  floatingGroup("rgA", "a");
  c_->setNominal("rgA", true);
  ASSERT_TRUE(c_->waitFor(online("rgA", "a"), seconds(40))) << seen();
  const std::string from = on("a");
  const std::unique_ptr<Running> events = moveStatusEvents("rgA");
  c_->submit("rgA", AutomationCluster::MOVE);
  EXPECT_TRUE(
      c_->waitFor([&](const Snapshot &s) { return online("rgA", "a")(s) && s.onlineNodeOf("a") != from; }, seconds(30)))
      << seen();
  std::string statuses;
  EXPECT_TRUE(movedThrough(*events, {EXECUTION_STOP, EXECUTION_START, MOVE_NONE}, seconds(10), statuses)) << statuses;
  EXPECT_EQ(requests("rgA").find(hexOf("action::2")), std::string::npos) << requests("rgA");
  c_->finalAudit({{"rgA", ONLINE}});
}

// Moved while the only other node it may run on is down, the group backs out and comes back
// where it was.
TEST_F(OmbreldPolicyScenarios, AMoveWithNoOtherNodeUpBringsTheGroupBackWhereItWas) {
  c_->killNode("node2");
  floatingGroup("rgA", "a", {}, {"node1", "node2"});
  c_->setNominal("rgA", true);
  ASSERT_TRUE(c_->waitFor([&](const Snapshot &s) { return onlineOn(s, "rgA", "a", "node1"); }, seconds(40))) << seen();
  const std::unique_ptr<Running> events = moveStatusEvents("rgA");
  c_->submit("rgA", AutomationCluster::MOVE);
  std::string statuses;
  EXPECT_TRUE(movedThrough(*events, {EXECUTION_STOP, EXECUTION_BACKOUT, MOVE_NONE}, seconds(20), statuses))
      << statuses;
  EXPECT_TRUE(c_->waitFor([&](const Snapshot &s) { return onlineOn(s, "rgA", "a", "node1"); }, seconds(30))) << seen();
  EXPECT_EQ(requests("rgA").find(hexOf("action::2")), std::string::npos) << requests("rgA");
  c_->finalAudit({{"rgA", ONLINE}});
}

// A floating resource depends on an equivalency of the nodes' network interfaces: the
// equivalency changed to drop the interface of the node it runs on (interfaces cannot be
// controlled, so the change is taken while the resource runs) moves it to another node, and it
// is never online on two.
TEST_F(OmbreldPolicyScenarios, AnEquivalencyMemberDroppedMovesTheResourceThatDependsOnIt) {
  std::map<std::string, std::string> interfaceOn;  // node -> its interface's handle
  for (const ListedResource &r : c_->listed("VEK.NetworkInterface")) interfaceOn[r.node] = r.handle;
  ASSERT_EQ(interfaceOn.size(), c_->nodes().size());
  auto membership = [&](const std::string &without) {
    std::string handles;
    for (const auto &[node, handle] : interfaceOn)
      if (node != without) handles += (handles.empty() ? "" : ";") + handle;
    return "Membership=" + handles;
  };
  c_->must({"define", "VEK.Equivalency", "Name=interfaces", "MemberClass=VEK.NetworkInterface", membership("")});
  const std::string a = floatingGroup("rgA", "a");
  c_->must({"define", "VEK.ManagedRelationship", "Name=aOnInterfaces", "Source=" + a,
            "Target=VEK.Equivalency:interfaces", "Relationship=" + std::to_string(static_cast<int>(Kind::DEPENDS_ON))});
  c_->setNominal("rgA", true);
  ASSERT_TRUE(c_->waitFor(online("rgA", "a"), seconds(40))) << seen();
  const std::string from = on("a");
  const size_t traced = c_->trace(c_->master()).size();
  c_->must({"change", "VEK.Equivalency", "interfaces", membership(from)});
  EXPECT_TRUE(
      c_->waitFor([&](const Snapshot &s) { return online("rgA", "a")(s) && s.onlineNodeOf("a") != from; }, seconds(30)))
      << "interface of " << from << " dropped: " << seen();
  c_->addRule([from](const Snapshot &s) {
    return s.onlineNodeOf("a") == from ? "a online again where its interface was dropped" : "";
  });
  // The move takes less than a look: the master's trace shows that a stopped before it started
  // again.
  const std::string stopped = "a/Fixed/VEK.Test/" + from;
  EXPECT_TRUE(tracedInOrder(traced, {"Ordered Offline:: " + stopped, "Resources state is Offline: " + stopped,
                                     "Ordered Online:: a/"}))
      << c_->trace(c_->master()).substr(traced);
  c_->finalAudit({{"rgA", ONLINE}});
}

// rgA is forced down by rgB: rgB's resource failed takes rgA offline, and rgA comes back only
// once rgB's resource runs again. Both happen faster than a look, so the master's trace shows
// their order.
TEST_F(OmbreldPolicyScenarios, AForceDownStopsItsSourceUntilTheTargetRunsAgain) {
  floatingGroup("rgA", "a");
  floatingGroup("rgB", "b");
  c_->relateGroups("rgA", Kind::FORCE_DOWN, "rgB");
  c_->setNominal("rgB", true);
  c_->setNominal("rgA", true);
  auto both = [](const Snapshot &s) { return online("rgA", "a")(s) && online("rgB", "b")(s); };
  ASSERT_TRUE(c_->waitFor(both, seconds(40))) << seen();
  std::string handle;
  c_->last().onlineNodeOf("b", &handle);
  c_->addRule([](const Snapshot &s) {
    return !s.onlineNodeOf("a").empty() && s.onlineNodeOf("b").empty() ? "a online while b is not" : "";
  });
  const size_t traced = c_->trace(c_->master()).size();
  c_->forceState(handle, FAILED_OFFLINE);
  // a is stopped and started again, and its online is ordered only once b is back.
  const std::vector<std::string> stopped = {"Resources state is Failed_Offline: b/", "Ordered Offline:: a/",
                                            "Resources state is Offline: a/", "Ordered Online:: a/",
                                            "Resources state is Online: a/"},
                                 after = {"Resources state is Failed_Offline: b/", "Resources state is Online: b/",
                                          "Ordered Online:: a/"};
  EXPECT_TRUE(eventually([&] { return tracedInOrder(traced, stopped) && tracedInOrder(traced, after); }, seconds(20)))
      << c_->trace(c_->master()).substr(traced);
  EXPECT_TRUE(c_->waitFor(both, seconds(30))) << seen();
  c_->finalAudit({{"rgA", ONLINE}, {"rgB", ONLINE}});
}

// A change of an online group's MemberLocation is refused with 3174-014 and changes nothing;
// the same change is taken once the group is offline.
TEST_F(OmbreldPolicyScenarios, AnOnlineGroupsMemberLocationIsLockedUntilItIsOffline) {
  floatingGroup("rgA", "a");
  c_->setNominal("rgA", true);
  ASSERT_TRUE(c_->waitFor([](const Snapshot &s) { return s.group("rgA") == ONLINE && !s.onlineNodeOf("a").empty(); },
                          seconds(40)))
      << seen();
  auto location = [&] {
    return c_->must({"resources", "VEK.ResourceGroup", "--select", "Name == \"rgA\"", "--attrs", "MemberLocation"}).out;
  };
  const std::string before = location();
  const std::string changed = before.find("MemberLocation = 0") != std::string::npos ? "1" : "0";
  const CommandResult refused = c_->ctl({"change", "VEK.ResourceGroup", "rgA", "MemberLocation=" + changed});
  EXPECT_EQ(refused.status, 1) << refused.out;
  EXPECT_NE(refused.err.find("3174-014"), std::string::npos) << refused.err;
  EXPECT_EQ(location(), before);
  c_->watchFor(seconds(1));
  EXPECT_EQ(c_->last().group("rgA"), ONLINE);

  c_->setNominal("rgA", false);
  ASSERT_TRUE(c_->waitFor([](const Snapshot &s) { return s.group("rgA") == OFFLINE; }, seconds(30))) << seen();
  const CommandResult taken = c_->ctl({"change", "VEK.ResourceGroup", "rgA", "MemberLocation=" + changed});
  EXPECT_EQ(taken.status, 0) << taken.err;
  EXPECT_NE(location().find("MemberLocation = " + changed), std::string::npos) << location();
  c_->finalAudit({{"rgA", OFFLINE}});
}

}  // namespace
}  // namespace cluster_test
