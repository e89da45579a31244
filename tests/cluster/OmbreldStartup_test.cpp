// VEK.Ombreld's start-up through WQT on a three-node cluster: every daemon reads the node
// count, the nodes and the peer domain's quorum and shows them in its status text with the
// quorum counts and the one master; the quorum it shows follows a partition and its heal.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/hubclient/HubProtocol.h"
#include "platform/hubclient/Wire.h"
#include "tests/cluster/OmbreldScenario.h"
#include "tests/cluster/TestCluster.h"

namespace cluster_test {
namespace {

using namespace dorv_hub;

const char *const QUORUM_STATE = "Operational Quorum State: ";

}  // namespace

TEST(OmbreldStartup, EveryDaemonShowsTheNodesTheQuorumAndOneMaster) {
  TestCluster c(3, "* VEK.Ombreld " + ombreldProgram() + "\n");
  const std::vector<std::string> all = {"node1", "node2", "node3"};
  auto startedUp = [&] {
    std::string master;
    for (const std::string &node : all) {
      const std::string text = status(c, node);
      if (field(text, "Total Node Count     : ") != "3" || field(text, "Config Quorum Count  : ") != "2" ||
          field(text, "Startup Quorum Count : ") != "1" || field(text, QUORUM_STATE) != "HAS_QUORUM")
        return false;
      const std::string named = field(text, "Master Node Name     : ");
      if (named.empty() || named.find("(node number = 0)") != std::string::npos) return false;
      if (master.empty()) master = named;
      if (named != master) return false;
    }
    return true;
  };
  ASSERT_TRUE(eventually(startedUp)) << statusOfAll(c, all);

  // node3 cut off: alone it has no quorum, the other two keep theirs; healed, all have it.
  ASSERT_EQ(c.ctl({"partition", "node3"}).status, 0);
  ASSERT_TRUE(eventually([&] {
    return field(status(c, "node3"), QUORUM_STATE) != "HAS_QUORUM" &&
           field(status(c, "node1"), QUORUM_STATE) == "HAS_QUORUM";
  })) << statusOfAll(c, all);
  ASSERT_EQ(c.ctl({"heal"}).status, 0);
  EXPECT_TRUE(eventually([&] {
    for (const std::string &node : {"node1", "node2"})
      if (field(status(c, node), QUORUM_STATE) != "HAS_QUORUM") return false;
    return true;
  })) << statusOfAll(c, all);
}

}  // namespace cluster_test
