// VEK.Ombreld's merge rule on a three-node cluster: cut off alone, the master keeps a group
// of its own while the other two choose a new master; at the heal the smaller side's group
// is dissolved, so its daemon writes system-log message 14 and ends with 255, the others
// carry on under their master, and the node, back in the domain, rejoins under it; what the
// larger side changed while a node was cut off (groups, the cluster's settings, requests)
// reaches that node when it rejoins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cluster/OmbreldScenario.h"
#include "tests/cluster/TestCluster.h"

namespace cluster_test {

TEST(OmbreldMerge, TheSmallerSideGivesWayAtTheHeal) {
  TestCluster c(3, "* VEK.Ombreld " + ombreldProgram() + "\n");
  const std::vector<std::string> all = {"node1", "node2", "node3"};
  Agreement group;
  ASSERT_TRUE(eventually([&] { return newClusterSettled(c, all, group); })) << statusOfAll(c, all);
  const std::string cut = group.masterNode;
  const std::vector<std::string> rest = allBut(all, cut);

  // Two groups, each with its own master.
  ASSERT_EQ(c.ctl({"partition", cut}).status, 0);
  Agreement alone, majority;
  ASSERT_TRUE(eventually([&] { return agreeInConfig(c, {cut}, 1, alone) && agreeInConfig(c, rest, 2, majority); }))
      << statusOfAll(c, all);
  EXPECT_EQ(alone.master, group.master);
  EXPECT_NE(majority.master, group.master);

  ASSERT_EQ(c.ctl({"heal"}).status, 0);
  ASSERT_TRUE(c.waitUntil([&] { return c.daemon(cut, "VEK.Ombreld").lastExit == "exit status 255"; }))
      << c.daemon(cut, "VEK.Ombreld").lastExit;
  const std::string dissolved = "VEK.Ombrel group has been dissolved .";
  EXPECT_EQ(occurrences(systemLog(c, cut), dissolved), 1u) << systemLog(c, cut);

  // dorvd brings the daemons of a node that comes back into the domain up again.
  Agreement healed;
  ASSERT_TRUE(eventually([&] { return agreeInConfig(c, all, 3, healed); })) << statusOfAll(c, all);
  EXPECT_EQ(healed.master, majority.master);
  EXPECT_EQ(healed.cvn, group.cvn);
  EXPECT_EQ(c.daemon(cut, "VEK.Ombreld").restarts, 1u);
  for (const std::string &node : rest) {
    EXPECT_EQ(occurrences(systemLog(c, node), dissolved), 0u) << node << ": " << systemLog(c, node);
    EXPECT_EQ(c.daemon(node, "VEK.Ombreld").restarts, 0u) << node;
  }
}

// A node that is not the master is cut off; meanwhile the other two define a group, change
// one, change a setting and place a request. At the heal the lone node's group is dissolved
// and its daemon, started again, rejoins: it lists what the others list.
TEST(OmbreldMerge, TheNodeCutOffTakesTheChangesOfTheLargerSideAtTheHeal) {
  TestCluster c(3, "* VEK.Ombreld " + ombreldProgram() + "\n");
  const std::vector<std::string> all = {"node1", "node2", "node3"};
  Agreement group;
  ASSERT_TRUE(eventually([&] { return newClusterSettled(c, all, group); })) << statusOfAll(c, all);
  ASSERT_TRUE(eventually([&] { return allServe(c, all, "VEK.Ombreld", {"VEK.ResourceGroup", "VEK.TOLVAControl"}); }));
  ASSERT_EQ(ctlOn(c, group.masterNode, {"define", "VEK.ResourceGroup", "Name=rg1", "Priority=5"}).status, 0);
  const std::string cut = group.masterNode == "node3" ? "node2" : "node3";
  const std::vector<std::string> rest = allBut(all, cut);
  auto groups = [&](const std::string &node) {
    return ctlOn(c, node, {"resources", "VEK.ResourceGroup", "--attrs", "Name,Priority,NominalState"}).out;
  };
  auto settings = [&](const std::string &node) { return ctlOn(c, node, {"class", "VEK.TOLVAControl"}).out; };
  auto requests = [&](const std::string &node) {
    return ctlOn(c, node, {"action", "VEK.ResourceGroup", "ListRequest", "rg1", "Option=1"}).out;
  };
  ASSERT_TRUE(eventually([&] { return listedAlike(all, groups, "Name = rg1\n"); })) << groups(cut);

  ASSERT_EQ(c.ctl({"partition", cut}).status, 0);
  Agreement alone, majority;
  ASSERT_TRUE(eventually([&] { return agreeInConfig(c, {cut}, 1, alone) && agreeInConfig(c, rest, 2, majority); }))
      << statusOfAll(c, all);
  const std::string via = rest.front();
  const CommandResult defined = ctlOn(c, via, {"define", "VEK.ResourceGroup", "Name=rg2"});
  ASSERT_EQ(defined.status, 0) << defined.err;
  const CommandResult changed = ctlOn(c, via, {"change", "VEK.ResourceGroup", "rg1", "Priority=7"});
  ASSERT_EQ(changed.status, 0) << changed.err;
  const CommandResult set = ctlOn(c, via, {"change-class", "VEK.TOLVAControl", "ResourceRestartTimeOut=123"});
  ASSERT_EQ(set.status, 0) << set.err;
  const CommandResult locked = ctlOn(c, via, {"action", "VEK.ResourceGroup", "SubmitRequest", "rg1", "Priority=1", "Action=4",
                                              "Source=Operator", "Nodes=u64s:", "UserID=s:", "Comments=s:healed"});
  ASSERT_EQ(locked.status, 0) << locked.err;
  const std::string lock = hexOf("priority::1::action::4::source::Operator::nodes::{}::flag::");
  ASSERT_TRUE(eventually([&] { return requests(rest.back()).find(lock) != std::string::npos; })) << requests(rest.back());

  ASSERT_EQ(c.ctl({"heal"}).status, 0);
  ASSERT_TRUE(c.waitUntil([&] { return c.daemon(cut, "VEK.Ombreld").lastExit == "exit status 255"; }))
      << c.daemon(cut, "VEK.Ombreld").lastExit;
  Agreement healed;
  ASSERT_TRUE(eventually([&] { return agreeInConfig(c, all, 3, healed); })) << statusOfAll(c, all);
  EXPECT_EQ(healed.master, majority.master);
  ASSERT_TRUE(eventually([&] { return listedAlike(all, groups, "Name = rg2\n"); }, std::chrono::seconds(30)))
      << cut << ":\n" << groups(cut) << via << ":\n" << groups(via);
  const std::string listed = groups(via), set123 = settings(via), requested = requests(via);
  EXPECT_NE(set123.find("ResourceRestartTimeOut = 123\n"), std::string::npos) << set123;

  // The master sends the requests in effect again for the member that joined; once they are
  // applied there, the node is cut off again and answers reads itself (they are the
  // master's otherwise).
  ASSERT_TRUE(eventually([&] {
    return ombreldTrace(c, healed.masterNode).find("replicated 1 of 1 requests in effect again") != std::string::npos;
  })) << ombreldTrace(c, healed.masterNode);
  ASSERT_EQ(c.ctl({"partition", cut}).status, 0);
  // Alone, the node names itself master once its group has settled.
  ASSERT_TRUE(eventually([&] {
    return agreeInConfig(c, {cut}, 1, alone) && alone.masterNode == cut && agreeInConfig(c, rest, 2, majority);
  })) << statusOfAll(c, all);
  EXPECT_EQ(groups(cut), listed);
  EXPECT_EQ(settings(cut), set123);
  EXPECT_EQ(requests(cut), requested);
  EXPECT_NE(requested.find(lock), std::string::npos) << requested;
}

}  // namespace cluster_test
