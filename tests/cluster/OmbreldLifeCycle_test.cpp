// VEK.Ombreld under dorvd: it starts on every node of the domain and ends with 255 outside
// it, answers the subsystem controller's status, 776 and 777 requests, and a normal stop
// ends it with 0 and the system-log entries of its start and end.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "platform/hubclient/HubProtocol.h"
#include "platform/hubclient/Wire.h"
#include "tests/cluster/OmbreldScenario.h"
#include "tests/cluster/TestCluster.h"

namespace cluster_test {
namespace {

using namespace dorv_hub;

class OmbreldCluster : public ::testing::Test {
 protected:
  OmbreldCluster() : c(3, "* VEK.Ombreld " + ombreldProgram() + "\n", {"--outside-node", "lone"}) {}
  TestCluster c;
};

}  // namespace

TEST_F(OmbreldCluster, RunsInTheDomainAndEndsWithoutRestartOutsideIt) {
  ASSERT_TRUE(c.waitUntil([&] {
    int running = 0;
    for (const DaemonRow &row : c.daemons()) running += row.state == "running";
    return running == 3 && c.daemon("lone", "VEK.Ombreld").state == "down";
  }));
  DaemonRow lone = c.daemon("lone", "VEK.Ombreld");
  EXPECT_EQ(lone.lastExit, "exit status 255");
  EXPECT_EQ(lone.restarts, 0u);
  std::string log = systemLog(c, "lone");
  EXPECT_NE(log.find("VEK.Ombrel daemon has started."), std::string::npos) << log;
  EXPECT_NE(log.find("VEK.Ombrel daemon exiting - cluster is running in IW mode."), std::string::npos) << log;
}

TEST_F(OmbreldCluster, AnswersStatusAndCountsAndStopsNormally) {
  ASSERT_TRUE(c.waitAllReady(3));
  // Until the init thread made the central object the framework's text answers.
  std::string status;
  ASSERT_TRUE(eventually([&] {
    status = joined(request(c, "node2", REQUEST_STATUS));
    return status.find("My Node Name") != std::string::npos;
  }, std::chrono::seconds(20))) << status;
  EXPECT_NE(status.find("   Our IVN              : 1.2.0.7\n"), std::string::npos) << status;
  EXPECT_NE(status.find("   Operational Quorum State: "), std::string::npos) << status;

  EXPECT_EQ(joined(request(c, "node1", REQUEST_OTHER, 776)), "Total entries in Managed Resource list 0");
  // Only the master answers 777: ask a node that is not the master once every node names
  // the same one (a node's view can lag while the group forms).
  std::string master;
  ASSERT_TRUE(eventually([&] {
    std::set<std::string> named;
    for (const char *node : {"node1", "node2", "node3"}) {
      std::string text = joined(request(c, node, REQUEST_STATUS));
      size_t at = text.find("(node number = ");
      named.insert(at == std::string::npos ? "0" : text.substr(at + 15, 1));
    }
    master = *named.begin();
    return named.size() == 1 && master != "0";
  }, std::chrono::seconds(20)));
  std::string other = master == "3" ? "node2" : "node3";
  EXPECT_EQ(joined(request(c, other, REQUEST_OTHER, 777, "1 2 3 4 5 6")),
            "Command can be run only on QEL master node\n");
  // Other codes are answered with nothing.
  EXPECT_EQ(joined(request(c, other, REQUEST_OTHER, 5)), "");

  Reply stop = request(c, "node1", REQUEST_STOP_NORMAL);
  EXPECT_EQ(WireReader(stop.body).str(), "VEK.Ombreld stopped: exit status 0");
  DaemonRow row = c.daemon("node1", "VEK.Ombreld");
  EXPECT_EQ(row.state, "stopped");
  std::string log = systemLog(c, "node1");
  EXPECT_EQ(occurrences(log, "VEK.Ombrel daemon stopped by SRC command"), 1u) << "one stop entry: " << log;
}

}  // namespace cluster_test
