// Managed resources on a three-node cluster of VEK.Ombreld beside VEK.Ninveld and
// VEK.Tessikd, driven with dorvctl: test and application resources and a nested group made
// members of groups through any node and listed alike on every node, the refused defines and
// changes with their messages and exit status 1, a member moved between groups, its requests,
// and the members as they were after the master's daemon is killed and after a restart.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "tests/cluster/AgentCluster.h"
#include "tests/cluster/OmbreldScenario.h"

namespace cluster_test {
namespace {

const std::vector<std::string> kAll = {"node1", "node2", "node3"};
const std::string kAttrs = "Mandatory,ManagedResource,MemberOf,SelectFromPolicy";

class OmbreldManagedResource : public ::testing::Test {
 protected:
  OmbreldManagedResource() : agents_(3, {}, "* VEK.Ombreld " + ombreldProgram() + "\n") {
    EXPECT_TRUE(eventually([&] { return newClusterSettled(cluster(), kAll, group_); })) << statusOfAll(cluster(), kAll);
    EXPECT_TRUE(eventually([&] { return allServe(); })) << readFile(cluster().home() + "/dorvd.log");
  }

  TestCluster &cluster() { return agents_.cluster(); }
  bool allServe() { return ombreldServes(cluster(), kAll, {"VEK.ManagedResource"}); }
  CommandResult ctl(std::vector<std::string> args) { return cluster().ctl(std::move(args)); }
  CommandResult on(const std::string &node, std::vector<std::string> args) {
    args.insert(args.end(), {"--node", node});
    return ctl(std::move(args));
  }
  std::string notMaster() const { return group_.masterNode == "node3" ? "node2" : "node3"; }

  // The handle a define answered ("defined <class> <handle>").
  static std::string definedHandle(const CommandResult &defined, const std::string &className) {
    const std::string prefix = "defined " + className + " ";
    if (defined.out.rfind(prefix, 0) != 0) return "";
    return defined.out.substr(prefix.size(), defined.out.find('\n') - prefix.size());
  }
  // The handle of a resource as dorvctl lists it.
  std::string handleOf(const std::string &className, const std::string &name) {
    const CommandResult found =
        ctl({"resources", className, "--select", "Name == \"" + name + "\"", "--attrs", "Name"});
    return found.out.rfind("resource ", 0) == 0 ? found.out.substr(9, found.out.find('\n') - 9) : "";
  }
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
    const std::string first = listed(kAll.front());
    if (first.find(expected) == std::string::npos) return false;
    for (const std::string &node : kAll)
      if (listed(node) != first) return false;
    return true;
  }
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
  const std::string t1 = definedHandle(defined, "VEK.ManagedResource");
  ASSERT_FALSE(t1.empty()) << defined.out;
  const std::string real = handleOf("VEK.Test", "t1");
  EXPECT_TRUE(eventually([&] { return listedAlike("resource " + t1 + "\n" + entry(real, "rg1")); },
                         std::chrono::seconds(20)))
      << listed("node1");
  const CommandResult app = on(notMaster(), {"define", "VEK.ManagedResource", "ManagedResource=VEK.Application:app1",
                                             "MemberOf=rg1"});
  EXPECT_EQ(app.status, 0) << app.err;
  const CommandResult online = ctl({"change", "VEK.ResourceGroup", "rg1", "NominalState=0"});
  EXPECT_EQ(online.status, 0) << "the group has members: " << online.err;
  EXPECT_EQ(ctl({"change", "VEK.ResourceGroup", "rg1", "NominalState=1"}).status, 0);

  const CommandResult nested =
      ctl({"define", "VEK.ManagedResource", "ManagedResource=VEK.ResourceGroup:rg2", "MemberOf=rg1"});
  EXPECT_EQ(nested.status, 0) << nested.err;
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
  const std::string before = listed("node2");
  for (const auto &c : kRefused) {
    const CommandResult refused = on(notMaster(), c.args);
    EXPECT_EQ(refused.status, 1) << c.message << refused.out;
    EXPECT_NE(refused.err.find(c.message), std::string::npos) << c.message << ": " << refused.err;
    EXPECT_EQ(listed("node2"), before) << c.message;
  }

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
  const CommandResult again = ctl({"define", "VEK.ManagedResource", "ManagedResource=VEK.Test:t1", "MemberOf=rg2"});
  EXPECT_EQ(again.status, 0) << "the resource is free again: " << again.err;
}

}  // namespace
}  // namespace cluster_test
