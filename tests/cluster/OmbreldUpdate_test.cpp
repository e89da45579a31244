// VEK.Ombreld's replicated registry update on a three-node cluster: the master of a new
// cluster writes the active version into the control class as one update, which every
// node applies and commits with the same configuration version; a node whose registry was
// lost joins afterwards, takes the group's configuration, keeps what it had before in a
// file, and holds that version itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tests/cluster/OmbreldScenario.h"
#include "tests/cluster/TestCluster.h"

namespace cluster_test {
namespace {

// The node's saved previous configuration of that name in the daemon's log folder of the
// cluster, "/var/zv/<cluster>/log/mc/VEK.Ombrel" ("" when there is none).
std::string savedConfiguration(TestCluster &c, const std::string &node, const std::string &name) {
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator(c.home() + "/nodes/" + node + "/var/zv", error)) {
    const std::filesystem::path file = entry.path() / "log/mc/VEK.Ombrel" / name;
    if (std::filesystem::exists(file, error)) return file.string();
  }
  return "";
}

}  // namespace

TEST(OmbreldUpdate, EveryNodeAndALaterJoinerHoldTheMastersVersion) {
  TestCluster c(3, "* VEK.Ombreld " + ombreldProgram() + "\n");
  const std::vector<std::string> all = {"node1", "node2", "node3"};
  Agreement group;
  ASSERT_TRUE(eventually([&] { return newClusterSettled(c, all, group); }))
      << statusOfAll(c, all);
  EXPECT_EQ(field(status(c, group.masterNode), "Our AVN              : "), "1.2.0.7");

  // A node that is not the master is reinstalled: stopped, its registry gone, started.
  const std::string fresh = group.masterNode == "node1" ? "node2" : "node1";
  ASSERT_EQ(c.ctl({"stop-node", fresh}).status, 0);
  const std::vector<std::string> rest = allBut(all, fresh);
  Agreement seen;
  ASSERT_TRUE(eventually([&] { return agreeInConfig(c, rest, 2, seen); })) << statusOfAll(c, rest);
  std::filesystem::remove_all(c.home() + "/nodes/" + fresh + "/var/zv/registry");
  ASSERT_EQ(c.ctl({"start-node", fresh}).status, 0);
  ASSERT_TRUE(eventually([&] { return agreeInConfig(c, all, 3, seen); })) << statusOfAll(c, all);
  EXPECT_EQ(seen.master, group.master);
  EXPECT_EQ(seen.cvn, group.cvn);
  // What it had before, the empty configuration of version 0, is kept in its log folder.
  const std::string saved = savedConfiguration(c, fresh, "oldConfig.00");
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(std::filesystem::status(saved).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read);

  // Its registry holds the version now: started again alone, it founds a group with it.
  for (const std::string &node : all) ASSERT_EQ(c.ctl({"stop-node", node}).status, 0);
  ASSERT_EQ(c.ctl({"start-node", fresh}).status, 0);
  EXPECT_TRUE(eventually([&] {
    const std::string text = status(c, fresh);
    return field(text, "Joined Member Count  : ") == "1" && field(text, "Master Node Name     : ").rfind(fresh, 0) == 0 &&
           field(text, "Our CVN              : ").find("(" + group.cvn + ")") != std::string::npos;
  })) << status(c, fresh);
}

}  // namespace cluster_test
