// VEK.Ombreld of different releases on a three-node cluster: the third node runs a daemon
// whose installed version the test sets. A newer release joins and runs the group's active
// version; an older one, which cannot run it, ends with 255 and no restart and says why in
// the system log, while the other two keep their configuration. Once every node runs the
// newer release, CompleteMigration through dorvctl raises the active version on every node.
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

TEST(OmbreldMigration, CompleteMigrationRaisesTheActiveVersionOnceEveryNodeRunsTheNewerRelease) {
  const std::string program = "/usr/bin/env VEK_OMBREL_TEST_INSTALLED_VERSION=1.2.0.9 " + ombreldProgram();
  TestCluster c(3, "* VEK.Ombreld " + program + "\n");
  const std::vector<std::string> all = {"node1", "node2", "node3"};
  ASSERT_TRUE(eventually([&] { return inConfigUnderOneMaster(c, all, 3); })) << statusTexts(c, all);
  // A new cluster starts at the release every daemon can run; the newer one is only installed.
  const std::string before = field(status(c, "node1"), "   Our AVN              : ");
  EXPECT_EQ(before, "1.2.0.7");
  const std::string master = field(status(c, "node1"), "Master Node Name     : ");
  const std::string asker = master.rfind("node3", 0) == 0 ? "node2" : "node3";
  auto complete = [&](const std::string &version) {
    return c.ctl({"action", "VEK.TOLVAControl", "CompleteMigration", "Options=0", "NewActiveVersion=s:" + version,
                  "TimeOutValue=0", "--node", asker});
  };

  const CommandResult beyond = complete("1.3.0.0");
  EXPECT_EQ(beyond.status, 1) << beyond.out;
  EXPECT_FALSE(beyond.err.empty());
  EXPECT_EQ(field(status(c, "node1"), "   Our AVN              : "), before) << "a refused migration changes nothing";

  const CommandResult raised = complete("1.2.0.9");
  ASSERT_EQ(raised.status, 0) << raised.err;
  EXPECT_TRUE(eventually([&] {
    for (const std::string &node : all)
      if (field(status(c, node), "   Our AVN              : ") != "1.2.0.9") return false;
    return true;
  })) << "from " << before << ":\n" << statusTexts(c, all);
}

}  // namespace
}  // namespace cluster_test
