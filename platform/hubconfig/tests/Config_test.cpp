/*
 * Checks the configuration parsers on text held in memory. A generated cluster is written and read
 * back, bad lines must raise ConfigError, and a table pairs network settings with the addresses or
 * the error text they must give. The daemon test makes a cluster first, because daemon lines are
 * checked against its nodes.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "platform/hubconfig/ClusterConfig.h"
#include "platform/hubconfig/DaemonConfig.h"

namespace dorv_hub {
namespace {

TEST(ClusterConfig, WrittenConfigurationReadsBackTheSame) {
  ClusterConfig made = makeClusterConfig("prod", 3, "lone");
  made.platformVersion = "3.1.0.2";
  made.restartCapPerMinute = 7;
  std::stringstream text;
  writeClusterConfig(text, made);
  ClusterConfig read = parseClusterConfig(text);
  EXPECT_EQ(read.clusterName, "prod");
  EXPECT_EQ(read.platformVersion, "3.1.0.2");
  EXPECT_EQ(read.restartCapPerMinute, 7u);
  // Three domain nodes and "lone". An ASSERT, because the loop below indexes up to 3 and must not
  // run on a shorter list.
  ASSERT_EQ(read.nodes.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(read.nodes[i].name, made.nodes[i].name);
    EXPECT_EQ(read.nodes[i].number, made.nodes[i].number);
    EXPECT_EQ(read.nodes[i].id, made.nodes[i].id);
    EXPECT_EQ(read.nodes[i].inDomain, made.nodes[i].inDomain);
  }
  // The outside node comes after the domain nodes, so it is the last of the four.
  EXPECT_FALSE(read.nodes[3].inDomain);
}

TEST(ClusterConfig, BadLinesAreRefusedWithTheirLineNumber) {
  // Two entries hold two lines, since a repeated number or name can only be refused against an
  // earlier node.
  const char *bad[] = {
      "cluster ../x",
      "node n1 0 0000000000000001 domain",
      "node n1 65536 0000000000000001 domain",
      "node n1 1 xyz domain",
      "node n1 1 0000000000000001 elsewhere",
      "node n1 1 0000000000000001 domain\nnode n2 1 0000000000000002 domain",
      "node n1 1 0000000000000001 domain\nnode n1 2 0000000000000002 domain",
      "node n/1 1 0000000000000001 domain",
      "platform_version 2.4",
      "restart_cap_per_minute many",
      "colour blue",
  };
  for (const char *text : bad) {
    std::istringstream in(std::string("# header\n") + text);
    try {
      parseClusterConfig(in);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const ConfigError &e) {
      // rfind from position 0 can match only at the start, so the message has to begin with "line
      // ".
      EXPECT_EQ(std::string(e.what()).rfind("line ", 0), 0u) << e.what();
    }
  }
}

// Network lines after the nodes "node1" (1), "node2" (2) and "node3" (3) of a cluster, or
// lists of blocks as dorvctl create takes them: node3's address on each network, or the
// error.
TEST(ClusterConfig, NetworkLinesAndListsGiveEachNodeItsAddressOrAreRefused) {
  const struct {
    const char *text;
    bool list;
    const char *node3;  // addresses in network order, or the error's text
    bool refused;
  } cases[] = {
      {"node_networks on", false, "198.18.0.3", false},
      {"node_networks on\nnetwork 10.1.0.0/16\nnetwork 203.0.113.0/24", false, "10.1.0.3 203.0.113.3", false},
      {"node_networks off\nnetwork 10.1.0.0/16", false, "10.1.0.3", false},
      {"network 192.0.2.0/30\nnode_networks on", false, "broadcast address", true},
      {"network 10.1.0.0", false, "not an IPv4 block", true},
      {"network 2001:db8::/64", false, "not an IPv4 block", true},
      {"network 10.0.0.0/7", false, "outside 8..30", true},
      {"network 10.0.0.0/31", false, "outside 8..30", true},
      {"network 10.1.0.5/16", false, "not the address of its block (10.1.0.0/16)", true},
      {"network 10.0.0.0/8\nnetwork 10.5.0.0/16", false, "overlaps net0 10.0.0.0/8", true},
      {"network 127.1.0.0/16", false, "loopback", true},
      {"node_networks maybe", false, "on or off", true},
      {"network 203.0.113.0/29\nnode node9 7 0000000000000009 domain", false, "node node9 (number 7)", true},
      {"198.18.0.0/15,203.0.113.0/24", true, "198.18.0.3 203.0.113.3", false},
      {"203.0.113.0/24,203.0.113.128/25", true, "overlaps net0", true},
      {"10.0.0.0/8,,x", true, "'' is not an IPv4 block", true},
      {"", true, "no network", true},
      {"192.0.2.0/30", true, "broadcast address", true},
  };
  for (const auto &c : cases) {
    std::string result;
    bool refused = false;
    try {
      // The nodes come before the case's own lines, so a network line is also tried against nodes
      // already read. A list case only switches node networks on here and gets its blocks below.
      std::istringstream in("node node1 1 0000000000000001 domain\nnode node2 2 0000000000000002 domain\n"
                            "node node3 3 0000000000000003 domain\n" +
                            std::string(c.list ? "node_networks on" : c.text));
      ClusterConfig config = parseClusterConfig(in);
      if (c.list) {
        config.networks = parseNetworkList(c.text);
        checkNodeAddresses(config);
      }
      for (const dorv_net::Ipv4Block &block : config.networks)
        result += (result.empty() ? "" : " ") + dorv_net::ipv4Text(block.host(3).value());
      std::stringstream written;
      writeClusterConfig(written, config);
      // An accepted configuration must also survive being written and parsed again, with equal
      // blocks in the same order. A ConfigError from this second parse would count as a refusal of
      // the case.
      EXPECT_EQ(parseClusterConfig(written).networks, config.networks) << c.text;
    } catch (const ConfigError &e) {
      result = e.what();
      refused = true;
    }
    EXPECT_EQ(refused, c.refused) << c.text << ": " << result;
    // A search, not a comparison, so a refused case needs to give only a telling part of the
    // message.
    EXPECT_NE(result.find(c.node3), std::string::npos) << c.text << ": " << result;
  }
}

TEST(DaemonConfig, LinesNameNodesDaemonsAndPrograms) {
  // Only node1 and node2 exist, which makes node3 unknown in the bad lines below.
  ClusterConfig cluster = makeClusterConfig("c", 2, "");
  std::istringstream in("* VEK.Ombreld /opt/bin/daemon -x 1 # the system\nnode2 extra bin/td\n");
  std::vector<DaemonConfig> d = parseDaemonConfig(in, cluster);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_TRUE(d[0].runsOn("node1"));
  EXPECT_EQ(d[0].argv, (std::vector<std::string>{"/opt/bin/daemon", "-x", "1"}));
  EXPECT_FALSE(d[1].runsOn("node1"));
  // In turn: an unknown node, a line without a program, a name that would leave its directory, and
  // a daemon given to every node and then again to node1.
  for (const char *bad : {"node3 td /bin/td", "* td", "* ../td /bin/td", "* td /bin/a\nnode1 td /bin/b"}) {
    std::istringstream b(bad);
    EXPECT_THROW(parseDaemonConfig(b, cluster), ConfigError) << bad;
  }
}

}  // namespace
}  // namespace dorv_hub
