// Managed resources on a three-node cluster of VEK.Ombreld beside VEK.Ninveld and
// VEK.Tessikd, driven with dorvctl: test and application resources and a nested group made
// members of groups through any node and listed alike on every node, the refused defines and
// changes with their messages and exit status 1, a member moved between groups, its requests,
// and the members as they were after the master's daemon is killed and after a restart.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "platform/hubclient/HubClient.h"
#include "platform/hubclient/Wire.h"
#include "platform/wqt/WqtHubChannel.h"
#include "tests/cluster/AgentCluster.h"
#include "tests/cluster/OmbreldScenario.h"

namespace cluster_test {
namespace {

// Makes test resources, applications and groups members of resource groups on a live three-node
// cluster, and checks the resulting rows through dorvctl. Tests first call defineBasics() for the
// groups and resources, then define managed resources and work with the handles those defines
// answer. Results are polled and compared as listing text across the nodes, before and after a
// killed master or a full restart. A derived fixture adds a client connection that makes requests
// of VEK.Test go unanswered. group_ names the master found at construction and is not updated by a
// failover.
const std::vector<std::string> kAll = {"node1", "node2", "node3"};
const std::string kAttrs = "Mandatory,ManagedResource,MemberOf,SelectFromPolicy";

class OmbreldManagedResource : public ::testing::Test {
 protected:
  // createOptions lets a derived fixture pass options for the creation of the cluster, which
  // happens here, before the derived part exists.
  explicit OmbreldManagedResource(std::vector<std::string> createOptions = {})
      : agents_(3, std::move(createOptions), "* VEK.Ombreld " + ombreldProgram() + "\n") {
    EXPECT_TRUE(eventually([&] { return newClusterSettled(cluster(), kAll, group_); })) << statusOfAll(cluster(), kAll);
    EXPECT_TRUE(eventually([&] { return allServe(); })) << readFile(cluster().home() + "/dorvd.log");
  }

  TestCluster &cluster() { return agents_.cluster(); }
  // Covers the VEK.ManagedResource class of VEK.Ombreld only. A true result says nothing about the
  // managers of VEK.Test or VEK.Application, whose resources the members stand for.
  bool allServe() { return cluster_test::allServe(cluster(), kAll, "VEK.Ombreld", {"VEK.ManagedResource"}); }
  CommandResult ctl(std::vector<std::string> args) { return cluster().ctl(std::move(args)); }
  CommandResult on(const std::string &node, std::vector<std::string> args) {
    // args is the function's own copy, so appending the node leaves the caller's list, such as an
    // entry of a table of cases, as it was.
    args.insert(args.end(), {"--node", node});
    return ctl(std::move(args));
  }
  std::string notMaster() const { return group_.masterNode == "node3" ? "node2" : "node3"; }

  // The handle a define answered ("defined <class> <handle>").
  static std::string definedHandle(const CommandResult &defined, const std::string &className) {
    // For example, "defined VEK.ManagedResource 1 2 3" followed by a line end gives "1 2 3".
    // Without a line end the length computed from npos is still far larger than the text, and
    // substr stops at its end.
    const std::string prefix = "defined " + className + " ";
    if (defined.out.rfind(prefix, 0) != 0) return "";
    return defined.out.substr(prefix.size(), defined.out.find('\n') - prefix.size());
  }
  // The handle of a resource as dorvctl lists it.
  std::string handleOf(const std::string &className, const std::string &name) {
    const CommandResult found =
        ctl({"resources", className, "--select", "Name == \"" + name + "\"", "--attrs", "Name"});
    // The 9 is the length of "resource ", used both as the start of the handle and to turn the
    // position of the line end into a length. No match gives an empty string.
    return found.out.rfind("resource ", 0) == 0 ? found.out.substr(9, found.out.find('\n') - 9) : "";
  }
  // Prepares two empty groups, a test resource fixed on node2 and an application. Neither resource
  // is a member yet; the tests do that themselves. It has to run once, at the start of a test, and
  // a failed ASSERT in it returns to the test without ending it.
  void defineBasics() {
    ASSERT_EQ(ctl({"define", "VEK.ResourceGroup", "Name=rg1"}).status, 0);
    ASSERT_EQ(ctl({"define", "VEK.ResourceGroup", "Name=rg2"}).status, 0);
    const CommandResult test =
        ctl({"define", "VEK.Test", "Name=t1", "NodeIDs=" + agents_.nodeId("node2")});
    ASSERT_EQ(test.status, 0) << test.err;
    const CommandResult app = ctl({"define", "VEK.Application", "Name=app1", "StartCommand=/bin/true",
                                   "StopCommand=/bin/true", "MonitorCommand=/bin/false", "UserName=root"});
    ASSERT_EQ(app.status, 0) << app.err;
  }
  std::string listed(const std::string &node) { return on(node, {"resources", "VEK.ManagedResource", "--attrs", kAttrs}).out; }
  bool listedAlike(const std::string &expected) {
    // The shared helper takes a function that lists one node, so the lambda supplies this
    // fixture's class and attributes. The qualifier picks that helper over this member of the same
    // name.
    return cluster_test::listedAlike(kAll, [&](const std::string &node) { return listed(node); }, expected);
  }
  // The attribute lines of one row as dorvctl prints them, with ManagedResource ahead of Mandatory
  // although kAttrs asks for them the other way round. Mandatory and SelectFromPolicy are 1
  // because the defines checked with this text do not give them.
  static std::string entry(const std::string &real, const std::string &group) {
    return "  ManagedResource = " + real + "\n  Mandatory = 1\n  MemberOf = " + group + "\n  SelectFromPolicy = 1\n";
  }

  AgentCluster agents_;
  Agreement group_;
};

TEST_F(OmbreldManagedResource, MembersAreDefinedThroughAnyNodeListedAlikeMovedAndUndefined) {
  defineBasics();
  const CommandResult defined =
      on("node3", {"define", "VEK.ManagedResource", "ManagedResource=VEK.Test:t1", "MemberOf=rg1"});
  ASSERT_EQ(defined.status, 0) << defined.err;
  // Two handles are in play: t1 names the managed resource, the row that records the membership,
  // and real names the VEK.Test resource behind it. Commands with --handle take the first.
  const std::string t1 = definedHandle(defined, "VEK.ManagedResource");
  ASSERT_FALSE(t1.empty()) << defined.out;
  const std::string real = handleOf("VEK.Test", "t1");
  // The handle's line and its attributes are searched as one block, so values from another row
  // cannot satisfy the check.
  EXPECT_TRUE(eventually([&] { return listedAlike("resource " + t1 + "\n" + entry(real, "rg1")); },
                         std::chrono::seconds(20)))
      << listed("node1");
  const CommandResult app = on(notMaster(), {"define", "VEK.ManagedResource", "ManagedResource=VEK.Application:app1",
                                             "MemberOf=rg1"});
  EXPECT_EQ(app.status, 0) << app.err;
  // The group accepts the change now that it has members. The state is then set to 1 before the
  // steps that nest rg2 and move a member.
  const CommandResult online = ctl({"change", "VEK.ResourceGroup", "rg1", "NominalState=0"});
  EXPECT_EQ(online.status, 0) << "the group has members: " << online.err;
  EXPECT_EQ(ctl({"change", "VEK.ResourceGroup", "rg1", "NominalState=1"}).status, 0);

  // The nesting is also the ground for a case below: with rg2 inside rg1, making rg1 a member of
  // rg2 would close a loop, and 3174-111 is expected.
  const CommandResult nested =
      ctl({"define", "VEK.ManagedResource", "ManagedResource=VEK.ResourceGroup:rg2", "MemberOf=rg1"});
  EXPECT_EQ(nested.status, 0) << nested.err;
  // The cases rely on t1, app1 and rg2 all being in rg1 already. Some commands have two faults,
  // and the expected number fixes which one is answered: app1 with Mandatory=2 and MemberOf=rg2
  // gets 3174-112 for the value, not 3174-101 for being in another group. The change to real is
  // refused with 3174-118 even though it names the resource the row already has.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } kRefused[] = {
      {{"define", "VEK.ManagedResource", "MemberOf=rg1"}, "3174-005"},
      {{"define", "VEK.ManagedResource", "ManagedResource=VEK.Test:t1", "MemberOf=nope"},
       "3174-104 Managed resource's resource group \"nope\" does not exist."},
      {{"define", "VEK.ManagedResource", "ManagedResource=VEK.Test:t1", "MemberOf=rg2"},
       "3174-101 Managed resource cannot be in more than one resource group, already in \"rg1\"."},
      {{"define", "VEK.ManagedResource", "ManagedResource=VEK.ResourceGroup:rg1", "MemberOf=rg2"}, "3174-111"},
      {{"define", "VEK.ManagedResource", "ManagedResource=VEK.Application:app1", "MemberOf=rg2", "Mandatory=2"},
       "3174-112"},
      {{"define", "VEK.ManagedResource", "ManagedResource=VEK.Application:app1", "MemberOf=rg2",
        "SelectFromPolicy=2"},
       "3174-121"},
      {{"define", "VEK.ManagedResource", "ManagedResource=" + t1, "MemberOf=rg2"}, "3174-115"},
      {{"change", "VEK.ManagedResource", "--handle", t1, "ManagedResource=" + real}, "3174-118"},
      {{"change", "VEK.ManagedResource", "--handle", t1, "Mandatory=5"}, "3174-112"},
  };
  // Compared inside the loop after each refusal, so a row that changed is reported with the
  // message of the case that did it.
  const std::string before = listed("node2");
  for (const auto &c : kRefused) {
    const CommandResult refused = on(notMaster(), c.args);
    EXPECT_EQ(refused.status, 1) << c.message << refused.out;
    EXPECT_NE(refused.err.find(c.message), std::string::npos) << c.message << ": " << refused.err;
    EXPECT_EQ(listed("node2"), before) << c.message;
  }

  // Changing MemberOf moves the member in place: the row is expected under the same handle t1 with
  // only its group different.
  const CommandResult moved = on(notMaster(), {"change", "VEK.ManagedResource", "--handle", t1, "MemberOf=rg2"});
  EXPECT_EQ(moved.status, 0) << moved.err;
  EXPECT_TRUE(eventually([&] { return listedAlike("resource " + t1 + "\n" + entry(real, "rg2")); },
                         std::chrono::seconds(20)))
      << listed("node1");
  const CommandResult optional = ctl({"change", "VEK.ManagedResource", "--handle", t1, "Mandatory=0"});
  EXPECT_EQ(optional.status, 0) << optional.err;

  const CommandResult undefined = on(notMaster(), {"undefine", "VEK.ManagedResource", "--handle", t1});
  EXPECT_EQ(undefined.status, 0) << undefined.err;
  EXPECT_TRUE(eventually([&] { return listed("node1").find(t1) == std::string::npos; }, std::chrono::seconds(20)));
  // Undefining the managed resource left the VEK.Test resource itself in place. This define would
  // be refused with 3174-101 if the old membership still counted.
  const CommandResult again = ctl({"define", "VEK.ManagedResource", "ManagedResource=VEK.Test:t1", "MemberOf=rg2"});
  EXPECT_EQ(again.status, 0) << "the resource is free again: " << again.err;
}

}  // namespace
}  // namespace cluster_test

namespace cluster_test {
namespace {

// A move placed on a managed resource through a node that is not the master needs no group
// checks and answers its token; every node lists it as text with its user and comments.
TEST_F(OmbreldManagedResource, ARequestOnAMemberIsListedThroughEveryNode) {
  defineBasics();
  const CommandResult defined = ctl({"define", "VEK.ManagedResource", "ManagedResource=VEK.Test:t1", "MemberOf=rg1"});
  ASSERT_EQ(defined.status, 0) << defined.err;
  const std::string t1 = definedHandle(defined, "VEK.ManagedResource");
  // The s: in front of UserID and Comments is not part of the value: the listing below shows the
  // comment as plain "nightly".
  const CommandResult moved = on(notMaster(), {"action", "VEK.ManagedResource", "SubmitRequest", "--handle", t1,
                                               "Priority=1", "Action=2", "Source=Operator", "UserID=s:",
                                               "Comments=s:nightly"});
  ASSERT_EQ(moved.status, 0) << moved.err;
  const std::string prefix = "SubmitRequest done [";
  ASSERT_EQ(moved.out.rfind(prefix, 0), 0u) << moved.out;
  const std::string token = moved.out.substr(prefix.size(), 32);
  // The token is 16 bytes written as 32 characters, so the whole answer is 20 characters of
  // prefix, 32 of token and 4 for ",0]" with its line end, 56 in all. The exact size shows that
  // the 32 characters cut out above are the complete token.
  EXPECT_EQ(moved.out.size(), prefix.size() + 32 + std::string(",0]\n").size()) << "a 16-byte token: " << moved.out;
  for (const std::string &node : kAll) {
    const CommandResult listing =
        on(node, {"action", "VEK.ManagedResource", "ListRequest", "--handle", t1, "Option=1"});
    EXPECT_EQ(listing.status, 0) << node << listing.err;
    // The request text is searched in the form hexOf gives, in pieces, because parts such as the
    // flag and the user are not known in advance.
    EXPECT_NE(listing.out.find(hexOf("priority::1::action::2::source::Operator::flag::")), std::string::npos)
        << node << listing.out;
    // The token from the answer ties the listed entry to this very request.
    EXPECT_NE(listing.out.find(hexOf("::token::" + token + "::UserID::")), std::string::npos) << node << listing.out;
    EXPECT_NE(listing.out.find(hexOf("::Comments::nightly")), std::string::npos) << node << listing.out;
    EXPECT_EQ(listing.out.find(hexOf("nodes")), std::string::npos) << node << listing.out;
  }
  // The same kind of request with Priority=7, where 1 was accepted, is refused with 3174-025.
  const CommandResult shaped = ctl({"action", "VEK.ManagedResource", "SubmitRequest", "--handle", t1, "Priority=7",
                                    "Action=2", "Source=Operator", "UserID=s:", "Comments=s:"});
  EXPECT_EQ(shaped.status, 1);
  EXPECT_NE(shaped.err.find("3174-025"), std::string::npos) << shaped.err;
}

TEST_F(OmbreldManagedResource, MembersStayWhenTheMastersDaemonIsKilledAndWhenTheClusterRestarts) {
  defineBasics();
  const CommandResult test = ctl({"define", "VEK.ManagedResource", "ManagedResource=VEK.Test:t1", "MemberOf=rg1"});
  const CommandResult app =
      ctl({"define", "VEK.ManagedResource", "ManagedResource=VEK.Application:app1", "MemberOf=rg2"});
  ASSERT_TRUE(test.status == 0 && app.status == 0) << test.err << app.err;
  const std::string t1 = definedHandle(test, "VEK.ManagedResource"), app1 = definedHandle(app, "VEK.ManagedResource");
  std::string before;
  // Waiting for app1, the later define, is enough, since listedAlike also requires the complete
  // listings to match. The snapshot comes from the attempt that succeeded.
  ASSERT_TRUE(eventually([&] { return listedAlike("resource " + app1) && !(before = listed("node1")).empty(); },
                         std::chrono::seconds(20)));

  const DaemonRow master = cluster().daemon(group_.masterNode, "VEK.Ombreld");
  // SIGKILL leaves the daemon no chance to hand anything over, so the rows afterwards are what the
  // surviving members hold.
  ASSERT_EQ(::kill(master.pid, SIGKILL), 0);
  Agreement next;
  ASSERT_TRUE(eventually([&] { return agreeInConfig(cluster(), allBut(kAll, group_.masterNode), 2, next); }))
      << statusOfAll(cluster(), kAll);
  const std::string witness = allBut(kAll, group_.masterNode).front();
  EXPECT_TRUE(eventually([&] { return listed(witness) == before; }, std::chrono::seconds(20))) << listed(witness);
  // This change and the move after it make the rows differ from the first snapshot. The comparison
  // after the restart can then pass only with the rows as they were last changed.
  const CommandResult changed = on(witness, {"change", "VEK.ManagedResource", "--handle", t1, "Mandatory=0"});
  EXPECT_EQ(changed.status, 0) << changed.err;
  const CommandResult moved = on(witness, {"change", "VEK.ManagedResource", "--handle", app1, "MemberOf=rg1"});
  EXPECT_EQ(moved.status, 0) << moved.err;

  ASSERT_TRUE(eventually([&] { return agreeInConfig(cluster(), kAll, 3, next); })) << statusOfAll(cluster(), kAll);
  std::string settled;
  // Both changes must be visible, Mandatory 0 on every node and no row left in rg2, before the
  // listing is accepted as the state to find again after the restart.
  ASSERT_TRUE(eventually([&] {
    return allServe() && listedAlike("  Mandatory = 0\n") && (settled = listed("node1")).find("MemberOf = rg2") ==
                                                                   std::string::npos;
  }, std::chrono::seconds(30))) << listed("node1");

  // All nodes go down before the first is started again, so the rows cannot be taken over from a
  // running member.
  for (const std::string &node : kAll) ASSERT_EQ(ctl({"stop-node", node}).status, 0);
  for (const std::string &node : kAll) ASSERT_EQ(ctl({"start-node", node}).status, 0);
  ASSERT_TRUE(agents_.waitServed());
  ASSERT_TRUE(eventually([&] { return agreeInConfig(cluster(), kAll, 3, next); })) << statusOfAll(cluster(), kAll);
  EXPECT_TRUE(eventually([&] { return allServe() && listedAlike(t1) && listed("node1") == settled; },
                         std::chrono::seconds(30)))
      << listed("node1") << "\nwas\n"
      << settled;
  // A member whose manager was not up yet at the start is loaded by a retry meanwhile.
  CommandResult undefined, changedAgain;
  EXPECT_TRUE(eventually([&] {
    // Repeated until it is accepted once and then no more, so a successful undefine is not sent a
    // second time. The result lives outside the lambda so that a failure can print the last error.
    undefined = ctl({"undefine", "VEK.ManagedResource", "--handle", app1});
    return undefined.status == 0;
  }, std::chrono::seconds(30))) << undefined.err;
  EXPECT_TRUE(eventually([&] {
    changedAgain = ctl({"change", "VEK.ManagedResource", "--handle", t1, "Mandatory=1"});
    return changedAgain.status == 0;
  }, std::chrono::seconds(30))) << changedAgain.err;
}

// A member resource undefined while every daemon is stopped: the next start deletes its
// managed resource on every node, and keeps the other.
TEST_F(OmbreldManagedResource, AMemberUndefinedWhileTheDaemonsAreStoppedGoesAtTheNextStart) {
  defineBasics();
  const CommandResult test = ctl({"define", "VEK.ManagedResource", "ManagedResource=VEK.Test:t1", "MemberOf=rg1"});
  const CommandResult app =
      ctl({"define", "VEK.ManagedResource", "ManagedResource=VEK.Application:app1", "MemberOf=rg1"});
  ASSERT_TRUE(test.status == 0 && app.status == 0) << test.err << app.err;
  const std::string t1 = definedHandle(test, "VEK.ManagedResource"), app1 = definedHandle(app, "VEK.ManagedResource");
  ASSERT_TRUE(eventually([&] { return listedAlike("resource " + t1); }, std::chrono::seconds(20)));
  // Stops only the VEK.Ombreld daemons. The nodes and the manager of VEK.Test stay up, which the
  // undefine of t1 needs.
  for (const std::string &node : kAll) ASSERT_EQ(ctl({"request", node, "VEK.Ombreld", "stop"}).status, 0);
  // The undefine must not start while a VEK.Ombreld still runs, or that daemon could notice it at
  // once and the start-up check would not be what is tested.
  ASSERT_TRUE(eventually([&] {
    for (const std::string &node : kAll)
      if (cluster().daemon(node, "VEK.Ombreld").state == "running") return false;
    return true;
  }));
  const CommandResult gone = ctl({"undefine", "VEK.Test", "t1", "--force"});
  ASSERT_EQ(gone.status, 0) << gone.err;
  for (const std::string &node : kAll) ASSERT_EQ(ctl({"stop-node", node}).status, 0);
  for (const std::string &node : kAll) ASSERT_EQ(ctl({"start-node", node}).status, 0);
  Agreement next;
  ASSERT_TRUE(eventually([&] { return agreeInConfig(cluster(), kAll, 3, next); })) << statusOfAll(cluster(), kAll);
  EXPECT_TRUE(eventually([&] {
    // app1 has to be listed in the same attempt, so a listing still empty after the start does not
    // count as the removal of t1.
    return allServe() && listedAlike("resource " + app1) && listed("node1").find(t1) == std::string::npos;
  }, std::chrono::seconds(40))) << listed("node1");
}

// With requests of VEK.Test never answered (dorvd's test hook, time-out 1 s), the new
// master's start-up load cannot check t1: its managed resource stays in the registry, on
// hold, and is loaded again once the class answers.
class OmbreldManagedResourceRetry : public OmbreldManagedResource {
 protected:
  OmbreldManagedResourceRetry() : OmbreldManagedResource({"--wqt-timeout-ms", "1000"}) {}
  // Sets how requests of VEK.Test are treated from now on. The message body is the class name, the
  // mode and a 32-bit zero, and the fields have to be written in that order.
  void hook(dorv_wqt::WqtHookMode mode) {
    dorv_hub::WireWriter w;
    w.str("VEK.Test").u8(mode).u32(0);
    hooks_->notify(dorv_hub::CHANNEL_WQT, dorv_wqt::WQT_HOOK, w.take());
  }
  // Connects once the base fixture is built, which cluster() needs, and as a member of the derived
  // class it is destroyed before the cluster.
  std::unique_ptr<dorv_hub::HubClient> hooks_ =
      dorv_hub::HubClient::connectAsClient(cluster().socketPath(), "node1", "wqt-hooks");
};

TEST_F(OmbreldManagedResourceRetry, AMemberThatCannotBeCheckedAtStartIsKeptAndLoadedAgain) {
  defineBasics();
  const CommandResult defined = ctl({"define", "VEK.ManagedResource", "ManagedResource=VEK.Test:t1", "MemberOf=rg1"});
  ASSERT_EQ(defined.status, 0) << defined.err;
  const std::string t1 = definedHandle(defined, "VEK.ManagedResource");
  // The order matters: the define needs VEK.Test to answer, so the hook comes after it, and it
  // must be in place before the kill so that the new master's load already meets the silent class.
  hook(dorv_wqt::WQT_HOOK_NEVER);
  const DaemonRow master = cluster().daemon(group_.masterNode, "VEK.Ombreld");
  ASSERT_EQ(::kill(master.pid, SIGKILL), 0);
  Agreement next;
  ASSERT_TRUE(eventually([&] { return agreeInConfig(cluster(), allBut(kAll, group_.masterNode), 2, next); }))
      << statusOfAll(cluster(), kAll);
  CommandResult held;
  EXPECT_TRUE(eventually([&] {
    // The change serves as a probe: 3174-120 is the answer for a member on hold. Other errors, as
    // during the takeover, only lead to another attempt.
    held = ctl({"change", "VEK.ManagedResource", "--handle", t1, "Mandatory=0"});
    return held.err.find("3174-120") != std::string::npos;
  }, std::chrono::seconds(60))) << held.status << held.out << held.err;
  EXPECT_NE(listed(next.masterNode).find(t1), std::string::npos) << "the row stays";

  // Ends the silence without restarting any daemon, so what follows comes from the running
  // master's own retry.
  hook(dorv_wqt::WQT_HOOK_NONE);
  CommandResult accepted;
  EXPECT_TRUE(eventually([&] {
    // The same change that was refused during the hold is now expected to succeed, which shows
    // that the member was loaded.
    accepted = ctl({"change", "VEK.ManagedResource", "--handle", t1, "Mandatory=0"});
    return accepted.status == 0;
  }, std::chrono::seconds(30))) << accepted.err;
  EXPECT_TRUE(eventually([&] {
    return ombreldTrace(cluster(), next.masterNode).find("Relationship rescan requested") != std::string::npos;
  }, std::chrono::seconds(30)))
      << "the relationships are loaded again after the retry";
}

}  // namespace
}  // namespace cluster_test
