// A replacement of the whole configuration with every class on a three-node cluster of
// VEK.Ombreld beside VEK.Ninveld and VEK.Tessikd, driven with dorvctl from a node that is not
// the master: an equivalency, a group allowed on it, two VEK.Test members and a relationship
// between them are defined in the mode (the group and the equivalency found by name among
// the replacement's own definitions) and listed at once on the node that defines them and on
// the master while the third node lists the old configuration; the end commits them, and once
// the master's daemon has been started again every node lists exactly the new configuration
// and the master's engine holds the new group with its members.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cluster/AgentCluster.h"
#include "tests/cluster/OmbreldScenario.h"

namespace cluster_test {
namespace {

const std::vector<std::string> kAll = {"node1", "node2", "node3"};

class OmbreldReplaceAll : public ::testing::Test {
 protected:
  OmbreldReplaceAll() : agents_(3, {}, "* VEK.Ombreld " + ombreldProgram() + "\n") {
    EXPECT_TRUE(eventually([&] { return newClusterSettled(cluster(), kAll, group_); })) << statusOfAll(cluster(), kAll);
    EXPECT_TRUE(eventually([&] {
      return allServe(cluster(), kAll, "VEK.Ombreld",
                      {"VEK.Equivalency", "VEK.ManagedRelationship", "VEK.ManagedResource", "VEK.ResourceGroup"});
    })) << readFile(cluster().home() + "/dorvd.log");
    client_ = group_.masterNode == "node3" ? "node2" : "node3";
  }

  TestCluster &cluster() { return agents_.cluster(); }
  CommandResult on(const std::string &node, std::vector<std::string> args) {
    args.insert(args.end(), {"--node", node});
    return cluster().ctl(std::move(args));
  }
  void defineOn(const std::string &node, std::vector<std::string> args) {
    args.insert(args.begin(), "define");
    const CommandResult defined = on(node, args);
    EXPECT_EQ(defined.status, 0) << args[1] << ": " << defined.err;
  }
  CommandResult replace(int action) {
    return on(client_, {"action", "VEK.TOLVAControl", "QelReplaceConfig", "UserName=admin",
                        "Action=" + std::to_string(action)});
  }
  // What a node lists of a class: the values of one attribute, one a line.
  std::string values(const std::string &node, const std::string &className, const std::string &attribute) {
    const std::string listing = on(node, {"resources", className, "--attrs", attribute}).out;
    const std::string key = "  " + attribute + " = ";
    std::string found;
    for (size_t at = listing.find(key); at != std::string::npos; at = listing.find(key, at + 1))
      found += listing.substr(at + key.size(), listing.find('\n', at) - at - key.size()) + "\n";
    return found;
  }
  // True when the node lists the new configuration and nothing of the old, or (`old`) the
  // old configuration and nothing of the new.
  bool lists(const std::string &node, bool old = false) {
    const std::string group = old ? "rgOld\n" : "rgNew\n";
    if (values(node, "VEK.ResourceGroup", "Name") != group) return false;
    if (values(node, "VEK.ManagedResource", "MemberOf") != (old ? group : group + group)) return false;
    if (values(node, "VEK.ManagedRelationship", "Name") != (old ? "" : "aAfterB\n")) return false;
    const std::string equivalencies = values(node, "VEK.Equivalency", "Name");
    return equivalencies.find(old ? "eqOld\n" : "eqNew\n") != std::string::npos &&
           equivalencies.find(old ? "eqNew\n" : "eqOld\n") == std::string::npos;
  }
  bool everyNodeHoldsTheNewConfiguration() {
    for (const std::string &node : kAll)
      if (!lists(node)) return false;
    return true;
  }
  std::string listings() {
    std::string text;
    for (const std::string &node : kAll)
      for (const char *className : {"VEK.ResourceGroup", "VEK.ManagedResource", "VEK.ManagedRelationship", "VEK.Equivalency"})
        text += node + " " + className + ":\n" + on(node, {"resources", className}).out;
    return text;
  }

  AgentCluster agents_;
  Agreement group_;
  std::string client_;
};

TEST_F(OmbreldReplaceAll, EveryClassOfTheNewConfigurationIsCommittedInOneEnd) {
  const std::string node2 = agents_.nodeId("node2");
  for (const char *test : {"tOld", "tA", "tB"}) defineOn(client_, {"VEK.Test", std::string("Name=") + test, "NodeIDs=" + node2});
  defineOn(client_, {"VEK.Equivalency", "Name=eqOld", "MemberClass=VEK.PeerNode", "Membership=VEK.PeerNode:node2"});
  defineOn(client_, {"VEK.ResourceGroup", "Name=rgOld"});
  defineOn(client_, {"VEK.ManagedResource", "ManagedResource=VEK.Test:tOld", "MemberOf=rgOld"});
  const int32_t masterPid = cluster().daemon(group_.masterNode, "VEK.Ombreld").pid;

  const CommandResult begun = replace(1);
  ASSERT_EQ(begun.status, 0) << begun.err;
  defineOn(client_, {"VEK.Equivalency", "Name=eqNew", "MemberClass=VEK.PeerNode",
                     "Membership=VEK.PeerNode:node1,VEK.PeerNode:node2"});
  defineOn(client_, {"VEK.ResourceGroup", "Name=rgNew", "AllowedNode=VEK.Equivalency:eqNew"});
  defineOn(client_, {"VEK.ManagedResource", "ManagedResource=VEK.Test:tA", "MemberOf=rgNew"});
  defineOn(client_, {"VEK.ManagedResource", "ManagedResource=VEK.Test:tB", "MemberOf=rgNew"});
  defineOn(client_, {"VEK.ManagedRelationship", "Name=aAfterB", "Source=VEK.Test:tA", "Target=VEK.Test:tB",
                     "Relationship=6"});
  // The mode lists the new definitions where they are made and on the master; the third node
  // keeps the old configuration until the end.
  EXPECT_TRUE(eventually([&] { return lists(client_) && lists(group_.masterNode); })) << listings();
  for (const std::string &node : kAll) {
    if (node != client_ && node != group_.masterNode) {
      EXPECT_TRUE(lists(node, true)) << listings();
    }
  }
  const CommandResult ended = replace(2);
  ASSERT_EQ(ended.status, 0) << ended.err;
  EXPECT_NE(ended.out.find("done [0]"), std::string::npos) << ended.out;

  EXPECT_TRUE(eventually([&] {
    const DaemonRow row = cluster().daemon(group_.masterNode, "VEK.Ombreld");
    return row.pid != 0 && row.pid != masterPid;
  })) << readFile(cluster().home() + "/dorvd.log");
  Agreement after;
  ASSERT_TRUE(eventually([&] { return agreeInConfig(cluster(), kAll, 3, after); })) << statusOfAll(cluster(), kAll);
  EXPECT_TRUE(eventually([&] { return everyNodeHoldsTheNewConfiguration(); }, std::chrono::seconds(30))) << listings();

  CommandResult report;
  EXPECT_TRUE(eventually([&] {
    report = on(client_, {"diagnose", "rgNew/ResGroup/VEK.ResourceGroup"});
    return report.status == 0 && report.out.find("---> tA/Fixed/VEK.Test/node2\n") != std::string::npos &&
           report.out.find("---> tB/Fixed/VEK.Test/node2\n") != std::string::npos;
  })) << report.out << report.err;
}

}  // namespace
}  // namespace cluster_test
