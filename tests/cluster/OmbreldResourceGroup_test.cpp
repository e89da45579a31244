// Resource groups on a three-node cluster of VEK.Ombreld, driven with dorvctl: a group
// defined through a node that is not the master is redirected there and seen alike on every
// node, each rule of a definition reaches dorvctl as its message with exit status 1,
// changes, undefines and requests go through any node, and the groups stay as they were when the
// master's daemon is killed and when the whole cluster is stopped and started again.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>

#include <string>
#include <vector>

#include "tests/cluster/OmbreldScenario.h"
#include "tests/cluster/TestCluster.h"

namespace cluster_test {
namespace {

// The order counts. The first test derives priorities from the last character of each name, and
// others pick nodes with front() and back(), so a new name must end in its own digit.
const std::vector<std::string> kAll = {"node1", "node2", "node3"};

// GoogleTest builds a new fixture for each test, so each one starts from its own new cluster
// without groups. group_ is filled once, when the cluster has settled, and is not updated
// afterwards: a test that makes the master change must work with an Agreement of its own, since
// group_.masterNode and notMaster() go on telling of the first master.
class OmbreldResourceGroup : public ::testing::Test {
 protected:
  OmbreldResourceGroup() : cluster_(3, "* VEK.Ombreld " + ombreldProgram() + "\n") {
    // The waits run in this order because group_, and with it notMaster(), has a value only once
    // the nodes agree. GoogleTest's ASSERT macros cannot be used in a constructor, so a failed
    // wait is recorded here and the test body still runs.
    EXPECT_TRUE(eventually([&] { return newClusterSettled(cluster_, kAll, group_); })) << statusOfAll(cluster_, kAll);
    EXPECT_TRUE(eventually([&] { return allServe(); })) << readFile(cluster_.home() + "/dorvd.log");
  }

  // The qualified name is needed: inside the class a plain allServe would find this member, which
  // takes no arguments and hides the scenario's function. The same holds for listedAlike below.
  bool allServe() { return cluster_test::allServe(cluster_, kAll, "VEK.Ombreld", {"VEK.ResourceGroup"}); }

  CommandResult ctl(std::vector<std::string> args) { return cluster_.ctl(std::move(args)); }
  CommandResult on(const std::string &node, std::vector<std::string> args) {
    // The option goes behind the arguments, so the command and its positional arguments keep their
    // places.
    args.insert(args.end(), {"--node", node});
    return ctl(std::move(args));
  }
  // A node whose daemon is not the master.
  std::string notMaster() const { return group_.masterNode == "node3" ? "node2" : "node3"; }

  // What `dorvctl resources VEK.ResourceGroup` lists on the node.
  std::string listed(const std::string &node, const std::string &attrs = "Name,Priority,NominalState,Description") {
    // Only the output is returned; a caller that needs the exit status has to run the command
    // itself. The listing does not follow the order of attrs: the expected texts below have
    // Description, Name, NominalState, Priority.
    return on(node, {"resources", "VEK.ResourceGroup", "--attrs", attrs}).out;
  }
  // True when every node lists the same groups, `expected` among them.
  bool listedAlike(const std::string &expected) {
    return cluster_test::listedAlike(kAll, [&](const std::string &node) { return listed(node); }, expected);
  }

  TestCluster cluster_;
  Agreement group_;
};

// One group goes through its whole life: defined, changed, renamed and undefined. Its handle,
// taken from the definition's output, identifies it throughout, also after its name has changed.
TEST_F(OmbreldResourceGroup, DefinedThroughAnyNodeIsSeenAlikeChangedAndUndefined) {
  const CommandResult defined = on(notMaster(), {"define", "VEK.ResourceGroup", "Name=rg1", "Priority=5"});
  ASSERT_EQ(defined.status, 0) << defined.err;
  // This has to be fatal: substr below throws if the output is shorter than the prefix it skips.
  ASSERT_NE(defined.out.find("defined VEK.ResourceGroup 0x"), std::string::npos) << defined.out;
  // The handle is what stands between the prefix and the closing line end, hence the 1 taken off
  // the length. It is used again in the listing's "resource" line and as the one argument after
  // --handle.
  const std::string handle = defined.out.substr(std::string("defined VEK.ResourceGroup ").size(),
                                                defined.out.size() - 1 - std::string("defined VEK.ResourceGroup ").size());
  EXPECT_TRUE(eventually([&] { return listedAlike("resource " + handle + "\n  Description = \n  Name = rg1\n"); },
                         std::chrono::seconds(20)))
      << listed("node1");
  // A redirected definition must be carried out once, not on the receiving node and again on the
  // master.
  EXPECT_EQ(occurrences(listed("node2"), "Name = rg1"), 1u);
  Agreement after;
  ASSERT_TRUE(eventually([&] { return agreeInConfig(cluster_, kAll, 3, after); })) << statusOfAll(cluster_, kAll);
  // Defining a group changes the configuration, so the nodes now agree on another cvn than when
  // the cluster settled.
  EXPECT_NE(after.cvn, group_.cvn);

  // Each node sets its own value: 10 + '1' - '0' = 11 through node1, then 12 and 13. The commands
  // run one after the other, so node3's 13 is the value that has to remain.
  for (const std::string &node : kAll) {
    const CommandResult changed =
        on(node, {"change", "VEK.ResourceGroup", "rg1", "Priority=" + std::to_string(10 + node.back() - '0')});
    EXPECT_EQ(changed.status, 0) << node << changed.err;
  }
  const CommandResult described = ctl({"change", "VEK.ResourceGroup", "rg1", "Description=web tier"});
  EXPECT_EQ(described.status, 0) << described.err;
  // The four lines are matched as one piece, which shows that the description left the priority at
  // 13 and that NominalState is 1 though the definition did not set it.
  EXPECT_TRUE(eventually([&] { return listedAlike("Description = web tier\n  Name = rg1\n  NominalState = 1\n  Priority = 13\n"); },
                         std::chrono::seconds(20)))
      << listed("node1");

  const CommandResult renamed = on(notMaster(), {"change", "VEK.ResourceGroup", "rg1", "Name=rg2"});
  EXPECT_EQ(renamed.status, 0) << renamed.err;
  EXPECT_TRUE(eventually([&] { return listedAlike("Name = rg2\n"); }, std::chrono::seconds(20))) << listed("node1");
  // The definition would be refused as a duplicate (3174-050 in the next test) if the rename had
  // left the old name taken.
  const CommandResult reused = ctl({"define", "VEK.ResourceGroup", "Name=rg1"});
  EXPECT_EQ(reused.status, 0) << "the old name is free again: " << reused.err;

  // The handle still means the renamed group, while the name rg1 now belongs to the group just
  // defined.
  const CommandResult undefined = on(notMaster(), {"undefine", "VEK.ResourceGroup", "--handle", handle});
  EXPECT_EQ(undefined.status, 0) << undefined.err;
  // The handle is no longer known, so the second undefine fails. The message has the code in
  // decimal: 0x10008 reads as 65544.
  const CommandResult again = on(notMaster(), {"undefine", "VEK.ResourceGroup", "--handle", handle});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("(error " + std::to_string(0x10008) + ")"), std::string::npos) << again.err;
  EXPECT_TRUE(eventually([&] { return listed("node1").find("rg2") == std::string::npos; }, std::chrono::seconds(20)));
}

TEST_F(OmbreldResourceGroup, EveryRuleOfADefinitionIsItsMessageWithExitStatusOne) {
  // rg1 has to exist before the table runs: one row defines its name again, and two rows name it
  // where a node or an equivalency is expected.
  ASSERT_EQ(ctl({"define", "VEK.ResourceGroup", "Name=rg1"}).status, 0);
  const std::string rg1 = "VEK.ResourceGroup:rg1";  // a handle that is neither a node nor an equivalency
  // Apart from the row that repeats rg1, the names are unused, so that a row is refused for its
  // own mistake and not for a duplicate name.
  const struct {
    std::vector<std::string> attrs;
    std::string message;
  } kCases[] = {
      {{"Priority=5"}, "3174-005"},
      {{"Name=rgp", "Priority=201"}, "3174-054"},
      {{"Name=rgm", "MemberLocation=2"}, "3174-056"},
      {{"Name=rgn", "NominalState=0"}, "3174-065"},
      {{"Name=rgr", "Priority=1", "Priority=2"}, "3174-002"},
      {{"Name=rg1"}, "3174-050"},
      {{"Name=rgh", "ResourceHandle=0x1 0xfc09 0x1 0x2 0x3 0x4"}, "3174-001"},
      {{"Name=rga", "AllowedNode=" + rg1}, "3174-051"},
      {{"Name=rge", "ExcludedList=VEK.PeerNode:node1;" + rg1}, "3174-061"},
  };
  for (const auto &c : kCases) {
    // The attributes are kept as a list, not a map, so the row that gives Priority twice reaches
    // dorvctl with both values.
    std::vector<std::string> args = {"define", "VEK.ResourceGroup"};
    args.insert(args.end(), c.attrs.begin(), c.attrs.end());
    const CommandResult refused = on(notMaster(), args);
    EXPECT_EQ(refused.status, 1) << c.message << refused.out;
    EXPECT_NE(refused.err.find(c.message), std::string::npos) << c.message << ": " << refused.err;
  }
  // A name that matches no resource gives a text with the resource, class and attribute instead of
  // a 3174 number.
  const CommandResult unknown = ctl({"define", "VEK.ResourceGroup", "Name=rgu", "AllowedNode=VEK.PeerNode:node9"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("no resource node9 of class VEK.PeerNode for AllowedNode"), std::string::npos) << unknown.err;
  // The highest priority accepted: 200 passes where the table's 201 is refused with 3174-054.
  EXPECT_EQ(ctl({"define", "VEK.ResourceGroup", "Name=rg200", "Priority=200"}).status, 0);
  // Only rg1 and rg200 may be listed; a third name would mean that a refused definition had left a
  // group behind.
  const std::string list = listed("node1");
  EXPECT_EQ(occurrences(list, "Name = "), 2u) << list;
}

TEST_F(OmbreldResourceGroup, NodesAreNamedByClassAndNameAndTheClassAttributesAreListedButNotSet) {
  const CommandResult defined = on(notMaster(), {"define", "VEK.ResourceGroup", "Name=rg1", "AllowedNode=VEK.PeerNode:node2",
                                                 "ExcludedList=VEK.PeerNode:node1;VEK.PeerNode:node3"});
  ASSERT_EQ(defined.status, 0) << defined.err;
  // Entries are parted by ';' and the fields of an entry by ':'. The last number is 2^64 - 1, the
  // largest unsigned 64-bit value, and has to come back without loss.
  const CommandResult subscribed =
      ctl({"define", "VEK.ResourceGroup", "Name=rgs", "Subscription=WQT:1:7;WQT:2:18446744073709551615"});
  EXPECT_EQ(subscribed.status, 0) << subscribed.err;
  EXPECT_TRUE(eventually([&] {
    return listed("node2", "Name,Subscription").find("Subscription = [WQT,1,7];[WQT,2,18446744073709551615]\n") !=
           std::string::npos;
  }, std::chrono::seconds(20))) << listed("node2", "Name,Subscription");
  // Two fields where three are needed.
  const CommandResult misshapen = ctl({"define", "VEK.ResourceGroup", "Name=rgt", "Subscription=WQT:1"});
  EXPECT_EQ(misshapen.status, 1);
  EXPECT_NE(misshapen.err.find("bad value 'WQT:1' for Subscription (3 fields parted by ':')"), std::string::npos)
      << misshapen.err;
  const CommandResult node2 = ctl({"resources", "VEK.PeerNode", "--select", "Name == \"node2\"", "--attrs", "Name"});
  ASSERT_EQ(node2.status, 0) << node2.err;
  // The listing begins with "resource " (9 characters) and the handle fills the rest of that line.
  const std::string node2Handle = node2.out.substr(9, node2.out.find('\n') - 9);
  // A node given by name is listed by its handle, so the name was resolved when the group was
  // defined.
  EXPECT_TRUE(eventually([&] {
    return listed("node1", "AllowedNode,ExcludedList").find("AllowedNode = " + node2Handle + "\n") != std::string::npos;
  }, std::chrono::seconds(20))) << listed("node1", "AllowedNode,ExcludedList");
  // Two entries have one separator between them; after the change below a single entry has none.
  EXPECT_EQ(occurrences(listed("node3", "ExcludedList"), ";"), 1u) << listed("node3", "ExcludedList");

  // The change gives a shorter list, and the old entries must go: values replace the list and are
  // not added to it.
  const CommandResult moved =
      on(notMaster(), {"change", "VEK.ResourceGroup", "--select", "Name == \"rg1\"", "AllowedNode=VEK.PeerNode:node3",
                       "ExcludedList=VEK.PeerNode:node1"});
  EXPECT_EQ(moved.status, 0) << moved.err;
  EXPECT_TRUE(eventually([&] { return occurrences(listed("node2", "ExcludedList"), ";") == 0 &&
                                      listed("node2", "AllowedNode").find(node2Handle) == std::string::npos; },
                         std::chrono::seconds(20)))
      << listed("node2", "AllowedNode,ExcludedList");

  const CommandResult shown = on(notMaster(), {"class", "VEK.ResourceGroup"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("  ClassSequence = None\n"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("  ClassDependency = None\n"), std::string::npos) << shown.out;
  // 0x10005 appears in the message as 65541. The listing after it shows that the refused change
  // left the value at None.
  const CommandResult refused = on(notMaster(), {"change-class", "VEK.ResourceGroup", "ClassSequence=a,b"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("(error " + std::to_string(0x10005) + ")"), std::string::npos) << refused.err;
  EXPECT_NE(on(notMaster(), {"class", "VEK.ResourceGroup", "--attrs", "ClassSequence"}).out.find("ClassSequence = None"),
            std::string::npos);
}

// With its two peers stopped, the master still accepts a new NominalState but refuses to change
// another attribute.
TEST_F(OmbreldResourceGroup, TheMastersDaemonAloneChangesOnlyTheNominalState) {
  ASSERT_EQ(ctl({"define", "VEK.ResourceGroup", "Name=rg1"}).status, 0);
  for (const std::string &node : allBut(kAll, group_.masterNode)) {
    const CommandResult stopped = ctl({"request", node, "VEK.Ombreld", "stop"});
    ASSERT_EQ(stopped.status, 0) << stopped.err;
  }
  // The changes must wait until the master counts itself alone; before that it could still judge
  // them as a member of a larger group.
  ASSERT_TRUE(eventually([&] {
    return field(status(cluster_, group_.masterNode), "Joined Member Count  : ") == "1";
  })) << status(cluster_, group_.masterNode);
  // NominalState=0 is refused with 3174-065, the same message as in a definition, so being alone
  // does not relax the check of the value; 3174-010 is what the priority change gets.
  const struct {
    std::string change;
    std::string expected;  // "" for a change that goes through
  } kCases[] = {
      {"NominalState=1", ""},
      {"NominalState=0", "3174-065"},
      {"Priority=3", "3174-010"},
  };
  for (const auto &c : kCases) {
    const CommandResult changed = on(group_.masterNode, {"change", "VEK.ResourceGroup", "rg1", c.change});
    EXPECT_EQ(changed.status, c.expected.empty() ? 0 : 1) << c.change << changed.err;
    // For a change that goes through, expected is empty and find answers 0, so this line passes
    // and the exit status alone decides.
    EXPECT_NE(changed.err.find(c.expected), std::string::npos) << c.change << changed.err;
  }
}

TEST_F(OmbreldResourceGroup, GroupsStayWhenTheMastersDaemonIsKilledAndWhenTheClusterRestarts) {
  ASSERT_EQ(on(notMaster(), {"define", "VEK.ResourceGroup", "Name=rg1", "Priority=5"}).status, 0);
  ASSERT_EQ(ctl({"define", "VEK.ResourceGroup", "Name=rg2", "Description=second"}).status, 0);
  std::string before;
  // The snapshot is taken inside the condition, after the nodes have been found to list alike, so
  // it is not the text of a node that is still catching up.
  ASSERT_TRUE(eventually([&] { return listedAlike("Name = rg2\n") && !(before = listed("node1")).empty(); },
                         std::chrono::seconds(20)));

  const DaemonRow master = cluster_.daemon(group_.masterNode, "VEK.Ombreld");
  // SIGKILL cannot be caught, so the daemon has no chance to leave the group in order.
  ASSERT_EQ(::kill(master.pid, SIGKILL), 0);
  Agreement next;
  ASSERT_TRUE(eventually([&] { return agreeInConfig(cluster_, allBut(kAll, group_.masterNode), 2, next); }))
      << statusOfAll(cluster_, kAll);
  // The surviving node that did not become master. If node1 was killed and node2 took over,
  // front() is node2 and back(), node3, is chosen; if node3 took over, it is node2. notMaster()
  // would not do, as it still goes by the killed master.
  const std::string witness = allBut(kAll, group_.masterNode).front() == next.masterNode
                                  ? allBut(kAll, group_.masterNode).back()
                                  : allBut(kAll, group_.masterNode).front();
  // The whole text is compared, so the handles have to be the same as well as the attributes.
  EXPECT_TRUE(eventually([&] { return listed(witness) == before; }, std::chrono::seconds(20))) << listed(witness);
  const CommandResult changed = on(witness, {"change", "VEK.ResourceGroup", "rg1", "Priority=7"});
  EXPECT_EQ(changed.status, 0) << changed.err;
  const CommandResult defined = on(witness, {"define", "VEK.ResourceGroup", "Name=rg3"});
  EXPECT_EQ(defined.status, 0) << defined.err;

  // The killed daemon has to be back as the third member, and serving the class, before the next
  // snapshot is taken from all nodes.
  ASSERT_TRUE(eventually([&] { return agreeInConfig(cluster_, kAll, 3, next); })) << statusOfAll(cluster_, kAll);
  ASSERT_TRUE(eventually([&] { return allServe() && listedAlike("Name = rg3\n"); },
                         std::chrono::seconds(30)));
  const std::string settled = listed("node1");
  EXPECT_NE(settled.find("Name = rg1\n  NominalState = 1\n  Priority = 7\n"), std::string::npos) << settled;

  // Every node is told to stop before the first is started, so the groups have to outlast the stop
  // of the whole cluster and cannot be taken over from a peer that kept running.
  for (const std::string &node : kAll) ASSERT_EQ(ctl({"stop-node", node}).status, 0);
  for (const std::string &node : kAll) ASSERT_EQ(ctl({"start-node", node}).status, 0);
  ASSERT_TRUE(eventually([&] { return agreeInConfig(cluster_, kAll, 3, next); })) << statusOfAll(cluster_, kAll);
  EXPECT_TRUE(eventually([&] { return listedAlike("Name = rg3\n") && listed("node1") == settled; },
                         std::chrono::seconds(30)))
      << listed("node1") << "\nwas\n"
      << settled;
}

// A lock placed through a node that is not the master answers its token and is listed through
// every node (dorvctl shows the listing's text, which holds line ends, in hexadecimal); its
// unlock takes it away again.
TEST_F(OmbreldResourceGroup, ARequestSubmittedThroughAnyNodeIsListedThroughEveryNode) {
  ASSERT_EQ(ctl({"define", "VEK.ResourceGroup", "Name=rg1"}).status, 0);
  // Lock and unlock differ only in Action, 4 and 5. "u64s:" and "s:" are typed values with nothing
  // behind the colon: an empty list, listed below as nodes::{}, and an empty string.
  auto submit = [&](const std::string &node, const std::string &action) {
    return on(node, {"action", "VEK.ResourceGroup", "SubmitRequest", "rg1", "Priority=1", "Action=" + action,
                     "Source=Operator", "Nodes=u64s:", "UserID=s:", "Comments=s:nightly"});
  };
  const CommandResult locked = submit(notMaster(), "4");
  ASSERT_EQ(locked.status, 0) << locked.err;
  const std::string prefix = "SubmitRequest done [";
  ASSERT_EQ(locked.out.rfind(prefix, 0), 0u) << locked.out;
  // Checks the length only: 20 characters of prefix, 32 hexadecimal digits for the 16 bytes and 4
  // for the ending make 56.
  EXPECT_EQ(locked.out.size(), prefix.size() + 32 + std::string(",0]\n").size()) << "a 16-byte token: " << locked.out;

  auto hex = [](const std::string &text) { return hexOf(text); };
  // The expected text is turned into hexadecimal too, to be found in the output. It stops after
  // "flag::", leaving the flag's value open.
  const std::string lock = hex("priority::1::action::4::source::Operator::nodes::{}::flag::");
  for (const std::string &node : kAll) {
    // Asked once without eventually, so every node has to know of the request as soon as the
    // submit has returned.
    const CommandResult listing = on(node, {"action", "VEK.ResourceGroup", "ListRequest", "rg1", "Option=1"});
    EXPECT_EQ(listing.status, 0) << node << listing.err;
    EXPECT_NE(listing.out.find(lock), std::string::npos) << node << listing.out;
    EXPECT_NE(listing.out.find(hex("::Comments::nightly\n")), std::string::npos) << node << listing.out;
  }
  const CommandResult badOption = ctl({"action", "VEK.ResourceGroup", "ListRequest", "rg1", "Option=3"});
  EXPECT_EQ(badOption.status, 1);
  EXPECT_NE(badOption.err.find("3174-301"), std::string::npos) << badOption.err;

  // The unlock goes through another node than the lock did: node1, since notMaster() answers node2
  // or node3. A request is thus not bound to the node that submitted it.
  const CommandResult unlocked = submit(kAll.front() == notMaster() ? kAll.back() : kAll.front(), "5");
  ASSERT_EQ(unlocked.status, 0) << unlocked.err;
  for (const std::string &node : kAll) {
    const CommandResult listing = on(node, {"action", "VEK.ResourceGroup", "ListRequest", "rg1", "Option=1"});
    // With no request left the action answers no value, so the brackets are missing too; the exact
    // comparison rules out any remaining entry.
    EXPECT_EQ(listing.out, "ListRequest done\n") << node << listing.err;
  }
}

}  // namespace
}  // namespace cluster_test
