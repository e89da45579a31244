// VEK.Ombreld on a three-node cluster: every daemon joins VEK.Ombrel, all agree on one
// master and reach the configuration; a killed node leaves the group and, started again,
// rejoins and takes the group's configuration with the same master.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/hub/client/HubProtocol.h"
#include "platform/hub/client/Wire.h"
#include "tests/cluster/OmbreldScenario.h"
#include "tests/cluster/TestCluster.h"

namespace cluster_test {
namespace {

using namespace dorv_hub;

// The joined answer of another request.
std::string other(TestCluster &c, const std::string &node, uint16_t code, const std::string &text) {
  return joined(request(c, node, REQUEST_OTHER, code, text));
}

// True when every node is in the configuration with `members` members and the one master
// they all name, which is returned in `master`.
bool allInConfig(TestCluster &c, const std::vector<std::string> &nodes, int members, std::string &master) {
  std::string first;
  for (const std::string &node : nodes) {
    std::string text = status(c, node);
    if (field(text, "In Config State      : ") != "TRUE") return false;
    if (field(text, "Joined Member Count  : ") != std::to_string(members)) return false;
    std::string named = field(text, "Master Node Name     : ");
    if (first.empty()) first = named;
    if (named != first || named.find("(node number = 0)") != std::string::npos) return false;
  }
  master = first;
  return true;
}

}  // namespace

TEST(OmbreldJoin, OneMasterOneConfigurationAndARejoin) {
  TestCluster c(3, "* VEK.Ombreld " + ombreldProgram() + "\n");
  const std::vector<std::string> all = {"node1", "node2", "node3"};
  std::string master;
  ASSERT_TRUE(eventually([&] { return allInConfig(c, all, 3, master); }))
      << status(c, "node1") << status(c, "node2") << status(c, "node3");

  // The master answers the engine's diagnostics; without the engine bridge its report
  // says so, and a handle of no resource is not recognized.
  std::string masterNode = "node" + master.substr(master.find("node number = ") + 14, 1);
  EXPECT_TRUE(eventually([&] {
    return other(c, masterNode, 777, "rg1/ResourceGroup") == "Query resource [rg1/ResourceGroup]\nMY_KARVE Pointer not set!\n";
  })) << other(c, masterNode, 777, "rg1/ResourceGroup");
  EXPECT_EQ(other(c, masterNode, 777, "1 2 3 4 5 6"), "Query resource [1 2 3 4 5 6]\nResource handle not recognized\n");

  // A node that is not the master leaves.
  std::string victim;
  for (const std::string &node : all)
    if (victim.empty() && master.find("(node number = " + node.substr(4) + ")") == std::string::npos) victim = node;
  CommandResult killed = c.ctl({"kill-node", victim});
  ASSERT_EQ(killed.status, 0) << killed.err;
  std::vector<std::string> rest;
  for (const std::string &node : all)
    if (node != victim) rest.push_back(node);
  std::string after;
  ASSERT_TRUE(eventually([&] { return allInConfig(c, rest, 2, after); })) << status(c, rest[0]);
  EXPECT_EQ(after, master) << "the master stays when another member leaves";

  CommandResult started = c.ctl({"start-node", victim});
  ASSERT_EQ(started.status, 0) << started.err;
  ASSERT_TRUE(eventually([&] { return allInConfig(c, all, 3, after); })) << status(c, victim);
  EXPECT_EQ(after, master);
}

}  // namespace cluster_test
