// The master's engine follows the configuration that dorvctl defines on a three-node cluster
// of VEK.Ombreld beside VEK.Ninveld and VEK.Tessikd, as dorvctl diagnose shows it through a
// node that is not the master: groups with their member resources, a member added while its
// group is offline, a group undefined, the same view on a new master once the master's
// daemon is killed, a group set nominally online, which the engine orders online and the
// daemon starts (its resources come online and no daemon restarts), a floating
// resource with its constituents on the three nodes, and an application's dependency.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/cluster/AgentCluster.h"
#include "tests/cluster/OmbreldScenario.h"

namespace cluster_test {
namespace {

const std::vector<std::string> kAll = {"node1", "node2", "node3"};

std::string groupName(const std::string &group) { return group + "/ResGroup/VEK.ResourceGroup"; }
std::string memberLine(const std::string &test) { return "---> " + test + "/Fixed/VEK.Test/node2\n"; }

class OmbreldEngineView : public ::testing::Test {
 protected:
  OmbreldEngineView() : agents_(3, {}, "* VEK.Ombreld " + ombreldProgram() + "\n") {
    EXPECT_TRUE(eventually([&] { return newClusterSettled(cluster(), kAll, group_); })) << statusOfAll(cluster(), kAll);
    EXPECT_TRUE(eventually([&] { return allServe(cluster(), kAll, "VEK.Ombreld", {"VEK.ManagedResource"}); }))
        << readFile(cluster().home() + "/dorvd.log");
  }

  TestCluster &cluster() { return agents_.cluster(); }
  CommandResult ctl(std::vector<std::string> args) { return cluster().ctl(std::move(args)); }
  std::string asker() const { return master_ == "node3" ? "node2" : "node3"; }

  // A VEK.Test resource on node2 made a member of the group; the managed resource's handle.
  std::string member(const std::string &test, const std::string &group) {
    const CommandResult real = ctl({"define", "VEK.Test", "Name=" + test, "NodeIDs=" + agents_.nodeId("node2")});
    EXPECT_EQ(real.status, 0) << real.err;
    const CommandResult managed =
        ctl({"define", "VEK.ManagedResource", "ManagedResource=VEK.Test:" + test, "MemberOf=" + group});
    EXPECT_EQ(managed.status, 0) << managed.err;
    const std::string prefix = "defined VEK.ManagedResource ";
    return managed.out.rfind(prefix, 0) == 0 ? managed.out.substr(prefix.size(), managed.out.find('\n') - prefix.size())
                                             : "";
  }
  // Asks through a node that is not the master until the report of `name` holds every part.
  bool reportHolds(const std::string &name, const std::vector<std::string> &parts) {
    return eventually([&] {
      last_ = ctl({"diagnose", name, "--node", asker()});
      if (last_.status != 0) return false;
      for (const std::string &part : parts)
        if (last_.out.find(part) == std::string::npos) return false;
      return true;
    });
  }
  // The OpState of every VEK.Test resource as node1 lists it, by name.
  std::map<std::string, std::string> testStates() {
    std::map<std::string, std::string> states;
    for (const auto &[handle, attrs] : agents_.listed("VEK.Test", "node1")) states[attrs.at("Name")] = attrs.at("OpState");
    return states;
  }

  AgentCluster agents_;
  Agreement group_;
  std::string master_;
  CommandResult last_;
};

TEST_F(OmbreldEngineView, TheEngineFollowsGroupsAndMembersAndAGroupNominallyOnline) {
  master_ = group_.masterNode;
  ASSERT_EQ(ctl({"define", "VEK.ResourceGroup", "Name=rg1"}).status, 0);
  ASSERT_EQ(ctl({"define", "VEK.ResourceGroup", "Name=rg2"}).status, 0);
  member("t1", "rg1");
  const std::string t2 = member("t2", "rg2");
  EXPECT_TRUE(reportHolds(groupName("rg1"), {"Resource: " + groupName("rg1") + "\n    type: TOLVA Resource Group\n",
                                            "(Nominal: Offline", memberLine("t1")}))
      << last_.out << last_.err;
  EXPECT_TRUE(reportHolds(groupName("rg2"), {memberLine("t2")})) << last_.out << last_.err;

  // A member added while its group is offline: the tree is changed.
  member("t3", "rg1");
  EXPECT_TRUE(reportHolds(groupName("rg1"), {memberLine("t1"), memberLine("t3")})) << last_.out << last_.err;

  // An undefined group is no longer in the engine.
  const CommandResult gone = ctl({"undefine", "VEK.ManagedResource", "--handle", t2});
  ASSERT_EQ(gone.status, 0) << gone.err;
  const CommandResult undefined = ctl({"undefine", "VEK.ResourceGroup", "rg2"});
  ASSERT_EQ(undefined.status, 0) << undefined.err;
  EXPECT_TRUE(reportHolds(groupName("rg2"), {"\n  Not loaded into the KARVE.\n"})) << last_.out << last_.err;

  // The new master's engine gives the same view of the group.
  ASSERT_EQ(::kill(cluster().daemon(master_, "VEK.Ombreld").pid, SIGKILL), 0);
  Agreement next;
  ASSERT_TRUE(eventually([&] { return agreeInConfig(cluster(), allBut(kAll, master_), 2, next); }))
      << statusOfAll(cluster(), kAll);
  master_ = next.masterNode;
  EXPECT_TRUE(reportHolds(groupName("rg1"), {"(Nominal: Offline", memberLine("t1"), memberLine("t3")}))
      << last_.out << last_.err;

  // Nominally online: the engine wants the group online, and the daemon starts its members.
  const int masterPid = cluster().daemon(master_, "VEK.Ombreld").pid;
  const CommandResult online = ctl({"change", "VEK.ResourceGroup", "rg1", "NominalState=0"});
  ASSERT_EQ(online.status, 0) << online.err;
  EXPECT_TRUE(reportHolds(groupName("rg1"), {"Desired: Online", "(Nominal: Online"})) << last_.out << last_.err;
  std::map<std::string, std::string> states;
  EXPECT_TRUE(eventually([&] {
    states = testStates();
    return states["t1"] == "1" && states["t3"] == "1";
  })) << "t1 " << states["t1"] << ", t3 " << states["t3"];
  EXPECT_EQ(cluster().daemon(master_, "VEK.Ombreld").pid, masterPid) << "the master's daemon did not restart";
}

TEST_F(OmbreldEngineView, AFloatingMemberAndADependencyAreInTheEnginesView) {
  master_ = group_.masterNode;
  const std::string nodes = agents_.nodeId("node1") + "," + agents_.nodeId("node2") + "," + agents_.nodeId("node3");
  ASSERT_EQ(ctl({"define", "VEK.ResourceGroup", "Name=rg1"}).status, 0);
  const CommandResult floating = ctl({"define", "VEK.Test", "Name=float1", "ResourceType=1", "NodeIDs=" + nodes});
  ASSERT_EQ(floating.status, 0) << floating.err;
  // The aggregate by its handle: its constituents carry its name too.
  const CommandResult aggregate =
      ctl({"resources", "VEK.Test", "--select", "Name == \"float1\" && ResourceType == 1", "--attrs", "Name"});
  ASSERT_EQ(aggregate.out.rfind("resource ", 0), 0u) << aggregate.out << aggregate.err;
  const std::string handle = aggregate.out.substr(9, aggregate.out.find('\n') - 9);
  const CommandResult managed = ctl({"define", "VEK.ManagedResource", "ManagedResource=" + handle, "MemberOf=rg1"});
  ASSERT_EQ(managed.status, 0) << managed.err;
  EXPECT_TRUE(reportHolds(groupName("rg1"), {"---> float1/Float/VEK.Test\n"})) << last_.out << last_.err;
  std::vector<std::string> constituents;
  for (const std::string &node : kAll) constituents.push_back("float1/Fixed/VEK.Test/" + node);
  EXPECT_TRUE(reportHolds("float1/Float/VEK.Test", constituents)) << last_.out << last_.err;

  // An application on node2 that depends on a test resource there.
  ASSERT_EQ(ctl({"define", "VEK.ResourceGroup", "Name=rg2"}).status, 0);
  member("tdep", "rg2");
  // Offline as its monitor reports it (exit 2), so that its group's tree is down.
  const std::string monitor = cluster().home() + "/offline.sh";
  std::ofstream(monitor) << "#!/bin/sh\nexit 2\n";
  ASSERT_EQ(::chmod(monitor.c_str(), 0755), 0);
  const CommandResult app = ctl({"define", "VEK.Application", "Name=app2", "StartCommand=/bin/true", "StopCommand=/bin/true",
                                 "MonitorCommand=" + monitor, "UserName=root", "ResourceType=0",
                                 "NodeIDs=" + agents_.nodeId("node2")});
  ASSERT_EQ(app.status, 0) << app.err;
  const CommandResult appMember = ctl({"define", "VEK.ManagedResource", "ManagedResource=VEK.Application:app2", "MemberOf=rg2"});
  ASSERT_EQ(appMember.status, 0) << appMember.err;
  const CommandResult depends = ctl({"define", "VEK.ManagedRelationship", "Name=appOnTest", "Source=VEK.Application:app2",
                                     "Target=VEK.Test:tdep", "Relationship=7"});
  ASSERT_EQ(depends.status, 0) << depends.err;
  EXPECT_TRUE(reportHolds("app2/Fixed/VEK.Application/node2", {"DependsOn", "---> tdep/Fixed/VEK.Test/node2\n"}))
      << last_.out << last_.err;
}

}  // namespace
}  // namespace cluster_test
