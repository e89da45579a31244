// Equivalencies on a three-node cluster of VEK.Ombreld with VEK.Ninveld's VEK.Test
// resources, driven with dorvctl: a node equivalency defined through a node that is not the
// master becomes a group's allowed nodes and stays so when the master's daemon is killed
// and when the cluster restarts; each refused define and change answers its message and
// leaves the rows as they were; and a select string's members follow the VEK.Test resources
// named "web..." as they are defined and undefined.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "tests/cluster/OmbreldScenario.h"
#include "tests/cluster/TestCluster.h"

namespace cluster_test {
namespace {

// Defines, changes and undefines equivalencies through dorvctl on a live three-node cluster and
// reads them back as listings from the nodes. The fixture waits until the group has settled and
// every node serves the needed classes; after that each test sends commands, often through a node
// that is not the master, and polls until the rows show the result. Whole listings are compared as
// text, between nodes and before and after an event. group_ keeps the agreement reached at
// construction, so a test that kills the master collects the later agreement in a local of its
// own.
const std::vector<std::string> kAll = {"node1", "node2", "node3"};
// These attributes decide what an "unchanged" or "alike" listing covers: a difference in an
// attribute left out here goes unnoticed by listedAlike and by the before and after comparisons.
const std::string kEquivalencyAttrs = "Name,MemberClass,Membership,SelectString,SelectFromPolicy,MinimumNecessary";

class OmbreldEquivalency : public ::testing::Test {
 protected:
  // EXPECT is used because googletest's ASSERT macros return from the function, which a
  // constructor does not allow. A cluster that does not settle therefore marks the test failed,
  // but the test body still runs.
  OmbreldEquivalency()
      : cluster_(3, "* VEK.Ombreld " + ombreldProgram() + "\n* VEK.Ninveld " + std::string(NINVELD_PROGRAM) + "\n") {
    EXPECT_TRUE(eventually([&] { return newClusterSettled(cluster_, kAll, group_); })) << statusOfAll(cluster_, kAll);
    EXPECT_TRUE(eventually([&] { return allServe(); })) << readFile(cluster_.home() + "/dorvd.log");
  }

  // The cluster_test:: qualifier is needed: inside the class the member's name hides the free
  // function that takes the cluster and the class names.
  bool allServe() {
    return cluster_test::allServe(cluster_, kAll, "VEK.Ombreld", {"VEK.Equivalency", "VEK.ResourceGroup"}) &&
           cluster_test::allServe(cluster_, kAll, "VEK.Ninveld", {"VEK.Test"});
  }
  CommandResult ctl(std::vector<std::string> args) { return cluster_.ctl(std::move(args)); }
  CommandResult on(const std::string &node, std::vector<std::string> args) {
    return ctlOn(cluster_, node, std::move(args));
  }
  // With node1 or node2 as master this is node3, and with node3 as master it is node2. It goes by
  // the first master in group_, also after a failover.
  std::string notMaster() const { return group_.masterNode == "node3" ? "node2" : "node3"; }
  // Gives standard output alone, so a refused command shows up as missing text and not as an
  // error. Callers look for an expected line or poll for it.
  std::string listed(const std::string &node, const std::string &className = "VEK.Equivalency",
                     const std::string &attrs = kEquivalencyAttrs) {
    return on(node, {"resources", className, "--attrs", attrs}).out;
  }
  bool listedAlike(const std::string &expected) {
    // The first node's listing is the reference. It must contain the expected text before the
    // nodes are compared, otherwise three equally empty listings would count as agreement.
    const std::string first = listed(kAll.front());
    if (first.find(expected) == std::string::npos) return false;
    for (const std::string &node : kAll)
      if (listed(node) != first) return false;
    return true;
  }
  // The handle dorvctl lists for the one resource of the class with that name.
  std::string handleOf(const std::string &className, const std::string &name) {
    const CommandResult found =
        ctl({"resources", className, "--select", "Name == \"" + name + "\"", "--attrs", "Name"});
    const std::string prefix = "resource ";
    // The handle is the rest of the first line after "resource ". Without a match the result is
    // empty, which callers have to check before searching for it, since find("") succeeds on any
    // text.
    if (found.out.rfind(prefix, 0) != 0) return "";
    return found.out.substr(prefix.size(), found.out.find('\n') - prefix.size());
  }
  // A VEK.Test resource fixed on node1.
  void defineTest(const std::string &name) {
    const CommandResult defined = ctl({"define", "VEK.Test", "Name=" + name, "NodeIDs=" + cluster_.nodeId("node1")});
    // A failed ASSERT leaves this helper only, and the calling test goes on with its next line.
    ASSERT_EQ(defined.status, 0) << name << defined.err;
  }
  // What the immediate evaluation of the event expression reports of the
  // equivalency's members.
  std::string validSelectEvent(const std::string &name) {
    // ValidSelectResources is not among kEquivalencyAttrs, so listed() does not show it. Callers
    // search the returned text for handles and pair each "absent" check with a "present" one,
    // because an empty answer would satisfy the first alone.
    return ctl({"events", "VEK.Equivalency", "--select", "Name == \"" + name + "\"", "--expression",
                "ValidSelectResources != ValidSelectResources@P", "--attrs", "ValidSelectResources", "--count", "1"})
        .out;
  }

  TestCluster cluster_;
  Agreement group_;
};

TEST_F(OmbreldEquivalency, ANodeEquivalencyIsAGroupsAllowedNodesThroughFailoverAndRestart) {
  const CommandResult defined =
      on(notMaster(), {"define", "VEK.Equivalency", "Name=eq1", "MemberClass=VEK.PeerNode",
                       "Membership=VEK.PeerNode:node1,VEK.PeerNode:node2"});
  ASSERT_EQ(defined.status, 0) << defined.err;
  ASSERT_EQ(ctl({"define", "VEK.ResourceGroup", "Name=rg1"}).status, 0);
  const CommandResult allowed =
      on(notMaster(), {"change", "VEK.ResourceGroup", "rg1", "AllowedNode=VEK.Equivalency:eq1"});
  EXPECT_EQ(allowed.status, 0) << allowed.err;
  const std::string eq1 = handleOf("VEK.Equivalency", "eq1");
  ASSERT_FALSE(eq1.empty());
  // Matches the equivalency's handle, not the name given in the change, and includes the line end
  // so that a longer value does not pass.
  auto groupsAllowedNode = [&](const std::string &node) {
    return listed(node, "VEK.ResourceGroup", "Name,AllowedNode").find("AllowedNode = " + eq1 + "\n") !=
           std::string::npos;
  };
  std::string before;
  // The snapshot is taken in the same attempt that found the nodes alike; && keeps it from being
  // assigned before that. It is the reference for the comparison after the failover.
  ASSERT_TRUE(eventually([&] { return listedAlike("Name = eq1\n") && !(before = listed("node1")).empty(); },
                         std::chrono::seconds(20)));
  // The members are separated by a semicolon, so two members give exactly one. The count runs over
  // the whole listing and holds because eq1 is the only equivalency defined. MinimumNecessary was
  // not given, so the next check pins its default of 1.
  EXPECT_EQ(occurrences(before, ";"), 1u) << "two members: " << before;
  EXPECT_NE(before.find("MinimumNecessary = 1\n"), std::string::npos) << before;
  EXPECT_TRUE(eventually([&] { return groupsAllowedNode("node3"); }, std::chrono::seconds(20)))
      << listed("node3", "VEK.ResourceGroup", "Name,AllowedNode");

  // The pid is read right before the kill, so the signal goes to the process now running as
  // master.
  const DaemonRow master = cluster_.daemon(group_.masterNode, "VEK.Ombreld");
  ASSERT_EQ(::kill(master.pid, SIGKILL), 0);
  Agreement next;
  ASSERT_TRUE(eventually([&] { return agreeInConfig(cluster_, allBut(kAll, group_.masterNode), 2, next); }))
      << statusOfAll(cluster_, kAll);
  // Equality with the earlier text shows that the new master holds the same row, handle included.
  EXPECT_TRUE(eventually([&] { return listed(next.masterNode) == before; }, std::chrono::seconds(20)))
      << listed(next.masterNode);
  // Sent without waiting for the killed daemon to return. The wait for all three nodes below then
  // shows that the returning member ends with the new value too.
  const CommandResult changed = on(next.masterNode, {"change", "VEK.Equivalency", "eq1", "MinimumNecessary=2"});
  EXPECT_EQ(changed.status, 0) << changed.err;
  ASSERT_TRUE(eventually([&] { return agreeInConfig(cluster_, kAll, 3, next); })) << statusOfAll(cluster_, kAll);
  std::string settled;
  ASSERT_TRUE(eventually([&] { return allServe() && listedAlike("MinimumNecessary = 2\n") &&
                                      !(settled = listed("node1")).empty(); },
                         std::chrono::seconds(30)));

  // At the start the equivalencies are read before the groups that name them: the group
  // keeps its allowed nodes.
  for (const std::string &node : kAll) ASSERT_EQ(ctl({"stop-node", node}).status, 0);
  // Starting begins only after every node is stopped, so no running member can hand the rows to
  // the others and they have to survive the stop.
  for (const std::string &node : kAll) ASSERT_EQ(ctl({"start-node", node}).status, 0);
  ASSERT_TRUE(eventually([&] { return agreeInConfig(cluster_, kAll, 3, next); })) << statusOfAll(cluster_, kAll);
  EXPECT_TRUE(eventually([&] { return allServe() && listedAlike("Name = eq1\n") && listed("node1") == settled; },
                         std::chrono::seconds(30)))
      << listed("node1") << "\nwas\n"
      << settled;
  EXPECT_TRUE(eventually([&] { return groupsAllowedNode("node2"); }, std::chrono::seconds(20)))
      << listed("node2", "VEK.ResourceGroup", "Name,AllowedNode");
}

TEST_F(OmbreldEquivalency, EachRefusedDefineAndChangeAnswersItsMessageAndLeavesTheRows) {
  defineTest("web1");
  defineTest("web2");
  // web2 is brought online because a case below changes the membership to web1 alone, leaving out
  // this online member, and expects 3174-014.
  const CommandResult online = ctl({"online", "VEK.Test", "web2"});
  ASSERT_EQ(online.status, 0) << online.err;
  ASSERT_TRUE(eventually([&] {
    // The searched text spans two lines, which ties OpState 1 to web2; a bare "OpState = 1" could
    // come from web1.
    return listed("node1", "VEK.Test", "Name,OpState").find("Name = web2\n  OpState = 1\n") != std::string::npos;
  }, std::chrono::seconds(20))) << listed("node1", "VEK.Test", "Name,OpState");
  const CommandResult members = on(notMaster(), {"define", "VEK.Equivalency", "Name=tests", "MemberClass=VEK.Test",
                                                 "Membership=VEK.Test:web1,VEK.Test:web2"});
  ASSERT_EQ(members.status, 0) << members.err;
  ASSERT_EQ(ctl({"define", "VEK.ResourceGroup", "Name=rg1"}).status, 0);
  // Taken after the last accepted define and before the first refused command, so a later
  // difference comes from one of the cases.
  const std::string rows = listed("node1");

  // The first = ends the attribute's name and the rest, with its own =~ and quotes, is the value.
  const std::string web = "SelectString=Name=~\"^web\"";
  // Each entry is one command and the message number its error text must contain. The values 0 and
  // 101 test MinimumNecessary from both sides of what is accepted.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } kCases[] = {
      {{"define", "VEK.Equivalency", "Name=e217"}, "3174-217"},
      {{"define", "VEK.Equivalency", "Name=e215", "MemberClass=VEK.Test", web, "SelectFromPolicy=1"}, "3174-215"},
      {{"define", "VEK.Equivalency", "Name=e216", "Membership=VEK.PeerNode:node1", "MinimumNecessary=0"}, "3174-216"},
      {{"define", "VEK.Equivalency", "Name=e216", "Membership=VEK.PeerNode:node1", "MinimumNecessary=101"}, "3174-216"},
      {{"define", "VEK.Equivalency", "Name=e207", "Membership=VEK.PeerNode:node1,VEK.Test:web1"}, "3174-207"},
      {{"define", "VEK.Equivalency", "Name=e206", "Membership=VEK.PeerNode:node1,VEK.PeerNode:node1"}, "3174-206"},
      {{"define", "VEK.Equivalency", "Name=e201", "MemberClass=VEK.PeerNode", "Membership=VEK.PeerNode:node1",
        "SelectString=Name==\"node2\""},
       "3174-201"},
      {{"define", "VEK.Equivalency", "Name=e209", "MemberClass=VEK.Nothing", "Membership=VEK.PeerNode:node1"},
       "3174-209"},
      {{"change", "VEK.Equivalency", "tests", "MinimumNecessary=0"}, "3174-216"},
      {{"change", "VEK.Equivalency", "tests", "Membership=VEK.Test:web1"}, "3174-014"},
      {{"change", "VEK.ResourceGroup", "rg1", "AllowedNode=VEK.Equivalency:tests"}, "3174-051"},
  };
  for (const auto &c : kCases) {
    const CommandResult refused = on(notMaster(), c.args);
    EXPECT_EQ(refused.status, 1) << c.message << refused.out;
    EXPECT_NE(refused.err.find(c.message), std::string::npos) << c.message << ": " << refused.err;
  }
  // One comparison after the loop covers all cases: a row left behind by a refused define, or a
  // changed "tests", would show here.
  EXPECT_EQ(listed("node1"), rows);
  EXPECT_EQ(listed("node2", "VEK.ResourceGroup", "Name,AllowedNode").find("VEK"), std::string::npos);
}

TEST_F(OmbreldEquivalency, ASelectStringsMembersFollowTheResourcesItNames) {
  defineTest("web1");
  defineTest("db1");
  const CommandResult defined = on(notMaster(), {"define", "VEK.Equivalency", "Name=web", "MemberClass=VEK.Test",
                                                 "SelectString=Name=~\"^web\""});
  ASSERT_EQ(defined.status, 0) << defined.err;
  // The handle of web1 is fetched while the resource exists, because it is still needed after the
  // undefine, when a lookup by name no longer finds it.
  const std::string web1 = handleOf("VEK.Test", "web1"), db1 = handleOf("VEK.Test", "db1");
  ASSERT_FALSE(web1.empty());
  EXPECT_TRUE(eventually([&] {
    const std::string event = validSelectEvent("web");
    return event.find(web1) != std::string::npos && event.find(db1) == std::string::npos;
  }, std::chrono::seconds(20))) << validSelectEvent("web");

  defineTest("web2");
  const std::string web2 = handleOf("VEK.Test", "web2");
  EXPECT_TRUE(eventually([&] { return validSelectEvent("web").find(web2) != std::string::npos; },
                         std::chrono::seconds(20)))
      << validSelectEvent("web");
  ASSERT_EQ(ctl({"undefine", "VEK.Test", "web1"}).status, 0);
  EXPECT_TRUE(eventually([&] {
    const std::string event = validSelectEvent("web");
    // web2 must be present in the same text that lacks web1, so an empty event does not pass for a
    // removal.
    return event.find(web1) == std::string::npos && event.find(web2) != std::string::npos;
  }, std::chrono::seconds(20))) << validSelectEvent("web");
  // A select string that does not compile is refused with the compiler's reason, and no
  // equivalency is left of it.
  const CommandResult bad =
      ctl({"define", "VEK.Equivalency", "Name=bad", "MemberClass=VEK.Test", "SelectString=Name=~\"[\""});
  EXPECT_EQ(bad.status, 1);
  // Counted from zero, the string Name=~"[" has its opening quote at 6 and the unclosed bracket at
  // 7, the position reported.
  EXPECT_NE(bad.err.find("select string error at position 7"), std::string::npos) << bad.err;
  EXPECT_TRUE(eventually([&] { return listed("node3").find("Name = bad\n") == std::string::npos; },
                         std::chrono::seconds(20)))
      << listed("node3");
  // A change that gives no members keeps the select string.
  EXPECT_EQ(ctl({"change", "VEK.Equivalency", "web", "MinimumNecessary=1"}).status, 0);
  EXPECT_NE(listed("node2").find("SelectString = Name=~\"^web\"\n"), std::string::npos) << listed("node2");
}

}  // namespace
}  // namespace cluster_test
