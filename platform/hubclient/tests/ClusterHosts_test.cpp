/*
 * Checks how node names, aliases and addresses resolve through a hosts file, where that file is
 * looked for, and how node numbers become addresses.
 */
#include "platform/hubclient/ClusterHosts.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/hubclient/HubEnv.h"
#include "platform/hubclient/NodeAddress.h"

namespace {

using dorv_hub::ClusterHosts;

// Gives each test a new directory of its own and removes it with its contents afterwards.
class ClusterHostsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array.
    char dir[] = "/tmp/cluster-hosts-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

// 255 and 256 stand on both sides of the carry into the third octet: 256 / 256 is 1 and 256 % 256
// is 0.
TEST(NodeAddress, NumbersSpreadOverTheLastTwoOctets) {
  EXPECT_EQ(dorv_hub::nodeAddress(1), "127.0.0.1");
  EXPECT_EQ(dorv_hub::nodeAddress(255), "127.0.0.255");
  EXPECT_EQ(dorv_hub::nodeAddress(256), "127.0.1.0");
  EXPECT_EQ(dorv_hub::nodeAddress(65535), "127.0.255.255");
}

TEST_F(ClusterHostsFile, WrittenFileResolvesNamesAliasesAndAddressesToItsNodes) {
  const std::string path = dir_ + "/hosts";
  ClusterHosts({{"127.0.0.1", "node1"}, {"127.0.1.0", "node256", {"big"}}}).write(path);
  {
    // One line has no valid address and the other has no name; the reader must pass over both and
    // still keep the two good entries.
    std::ofstream garbage(path, std::ios::app);
    garbage << "\nnot-an-address node7\n127.0.0.9\n";
  }
  const auto hosts = ClusterHosts::read(path);
  ASSERT_TRUE(hosts);
  ASSERT_EQ(hosts->entries().size(), 2u);
  struct Case {
    const char *asked;
    std::optional<std::string> node;
  } cases[] = {
      {"node1", "node1"},       {"127.0.0.1", "node1"}, {"node256", "node256"}, {"big", "node256"},
      {"127.0.1.0", "node256"}, {"node7", {}},          {"127.0.0.9", {}},      {"NODE1", {}},
      {"", {}},                 {"127.0.0.2", {}},
  };
  for (const Case &c : cases) EXPECT_EQ(hosts->nodeOf(c.asked), c.node) << c.asked;
  EXPECT_EQ(hosts->addressOf("node256"), "127.0.1.0");
  // addressOf takes node names only, though nodeOf also accepts the alias.
  EXPECT_EQ(hosts->addressOf("big"), std::nullopt);
  EXPECT_FALSE(ClusterHosts::read(dir_ + "/missing"));
}

// The variables are removed one by one to reach each fallback in turn: the socket's directory,
// then the home, then an empty path.
TEST(ClusterHostsEnvironment, TheFileLiesBesideTheHubSocketElseInTheHome) {
  ::setenv(dorv_hub::HUB_SOCKET_ENV, "/c/home/dorvd.sock", 1);
  ::setenv(dorv_hub::HOME_ENV, "/other", 1);
  EXPECT_EQ(ClusterHosts::pathFromEnvironment(), "/c/home/hosts");
  ::unsetenv(dorv_hub::HUB_SOCKET_ENV);
  EXPECT_EQ(ClusterHosts::pathFromEnvironment(), "/other/hosts");
  ::unsetenv(dorv_hub::HOME_ENV);
  EXPECT_EQ(ClusterHosts::pathFromEnvironment(), "");
}

}  // namespace
