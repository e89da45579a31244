// VEK.Ombreld on a three-node cluster: every daemon joins VEK.Ombrel, all agree on one
// master and reach the configuration; a killed node leaves the group and, started again,
// rejoins and takes the group's configuration with the same master.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/hubclient/HubProtocol.h"
#include "platform/hubclient/Wire.h"
#include "tests/cluster/OmbreldScenario.h"
#include "tests/cluster/TestCluster.h"

namespace cluster_test {
namespace {

using namespace dorv_hub;

// The joined answer of another request.
std::string other(TestCluster &c, const std::string &node, uint16_t code, const std::string &text) {
  return joined(request(c, node, REQUEST_OTHER, code, text));
}

}  // namespace

TEST(OmbreldJoin, OneMasterOneConfigurationAndARejoin) {
  TestCluster c(3, "* VEK.Ombreld " + ombreldProgram() + "\n");
  const std::vector<std::string> all = {"node1", "node2", "node3"};
  Agreement first;
  ASSERT_TRUE(eventually([&] { return newClusterSettled(c, all, first); })) << statusOfAll(c, all);

  // The master answers the engine's diagnostics: its engine knows the cluster and no group
  // rg1, and a handle of no resource is not recognized.
  const std::string &masterNode = first.masterNode;
  EXPECT_TRUE(eventually([&] {
    return other(c, masterNode, 777, "rg1/ResourceGroup") ==
           "Query resource [rg1/ResourceGroup]\nResource: rg1/ResourceGroup\n\n  Not loaded into the KARVE.\n";
  })) << other(c, masterNode, 777, "rg1/ResourceGroup");
  EXPECT_EQ(other(c, masterNode, 777, "Cluster/vars").rfind("Query resource [Cluster/vars]\nResource: Cluster\n    type: Cluster\n", 0),
            0u);
  EXPECT_EQ(other(c, masterNode, 777, "1 2 3 4 5 6"), "Query resource [1 2 3 4 5 6]\nResource handle not recognized\n");

  // A node that is not the master leaves.
  const std::string victim = masterNode == "node1" ? "node2" : "node1";
  CommandResult killed = c.ctl({"kill-node", victim});
  ASSERT_EQ(killed.status, 0) << killed.err;
  const std::vector<std::string> rest = allBut(all, victim);
  Agreement after;
  ASSERT_TRUE(eventually([&] { return agreeInConfig(c, rest, 2, after); })) << statusOfAll(c, rest);
  EXPECT_EQ(after.master, first.master) << "the master stays when another member leaves";

  CommandResult started = c.ctl({"start-node", victim});
  ASSERT_EQ(started.status, 0) << started.err;
  ASSERT_TRUE(eventually([&] { return agreeInConfig(c, all, 3, after); })) << statusOfAll(c, all);
  EXPECT_EQ(after.master, first.master);
  EXPECT_EQ(after.cvn, first.cvn) << "the rejoined node keeps the group's configuration version";
}

}  // namespace cluster_test
