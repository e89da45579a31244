// VEK.Ombreld of different releases on a three-node cluster: the third node runs a daemon
// whose installed version the test sets. A newer release joins and runs the group's active
// version; an older one, which cannot run it, ends with 255 and no restart and says why in
// the system log, while the other two keep their configuration.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cluster/OmbreldScenario.h"
#include "tests/cluster/TestCluster.h"

namespace cluster_test {
namespace {

// Every node's daemon is in the configuration with `members` members, naming one master.
bool inConfigUnderOneMaster(TestCluster &c, const std::vector<std::string> &nodes, int members) {
  std::string master;
  for (const std::string &node : nodes) {
    const std::string text = status(c, node);
    if (field(text, "In Config State      : ") != "TRUE") return false;
    if (field(text, "Joined Member Count  : ") != std::to_string(members)) return false;
    const std::string named = field(text, "Master Node Name     : ");
    if (named.empty() || named.find("(node number = 0)") != std::string::npos) return false;
    if (master.empty()) master = named;
    if (named != master) return false;
  }
  return true;
}

std::string statusTexts(TestCluster &c, const std::vector<std::string> &nodes) {
  std::string all;
  for (const std::string &node : nodes) all += node + ":" + status(c, node);
  return all;
}

std::string nodeSystemLog(TestCluster &c, const std::string &node) {
  std::ifstream in(c.home() + "/nodes/" + node + "/var/zv/log/errlog");
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// The daemon on node1 and node2, and on node3 of the given release.
std::string daemonsWithThirdOfRelease(const std::string &release) {
  const std::string program = ombreldProgram();
  return "node1 VEK.Ombreld " + program + "\nnode2 VEK.Ombreld " + program +
         "\nnode3 VEK.Ombreld /usr/bin/env VEK_OMBREL_TEST_INSTALLED_VERSION=" + release + " " + program + "\n";
}

TEST(OmbreldMigration, ANewerReleaseJoinsAtTheGroupsVersion) {
  TestCluster c(3, daemonsWithThirdOfRelease("1.2.0.9"));
  const std::vector<std::string> all = {"node1", "node2", "node3"};
  ASSERT_TRUE(eventually([&] { return inConfigUnderOneMaster(c, all, 3); })) << statusTexts(c, all);
  const std::string third = status(c, "node3");
  EXPECT_EQ(field(third, "   Our IVN              : "), "1.2.0.9") << third;
  for (const std::string &node : all) {
    EXPECT_EQ(field(status(c, node), "   Our AVN              : "), "1.2.0.7") << node;
  }
}

TEST(OmbreldMigration, AnOlderReleaseThatCannotRunTheGroupsVersionEndsWithoutRestart) {
  TestCluster c(3, daemonsWithThirdOfRelease("1.2.0.5"));
  ASSERT_TRUE(c.waitUntil([&] { return c.daemon("node3", "VEK.Ombreld").state == "down"; },
                          std::chrono::seconds(90)));
  const DaemonRow third = c.daemon("node3", "VEK.Ombreld");
  EXPECT_EQ(third.lastExit, "exit status 255");
  EXPECT_EQ(third.restarts, 0u);
  const std::string log = nodeSystemLog(c, "node3");
  EXPECT_NE(log.find("IVN (1.2.0.5), AVN (1.2.0.7)"), std::string::npos) << log;

  const std::vector<std::string> rest = {"node1", "node2"};
  EXPECT_TRUE(eventually([&] { return inConfigUnderOneMaster(c, rest, 2); })) << statusTexts(c, rest);
}

}  // namespace
}  // namespace cluster_test
