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
  ASSERT_EQ(read.nodes.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(read.nodes[i].name, made.nodes[i].name);
    EXPECT_EQ(read.nodes[i].number, made.nodes[i].number);
    EXPECT_EQ(read.nodes[i].id, made.nodes[i].id);
    EXPECT_EQ(read.nodes[i].inDomain, made.nodes[i].inDomain);
  }
  EXPECT_FALSE(read.nodes[3].inDomain);
}

TEST(ClusterConfig, BadLinesAreRefusedWithTheirLineNumber) {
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
      EXPECT_EQ(std::string(e.what()).rfind("line ", 0), 0u) << e.what();
    }
  }
}

TEST(DaemonConfig, LinesNameNodesDaemonsAndPrograms) {
  ClusterConfig cluster = makeClusterConfig("c", 2, "");
  std::istringstream in("* VEK.Ombreld /opt/bin/daemon -x 1 # the system\nnode2 extra bin/td\n");
  std::vector<DaemonConfig> d = parseDaemonConfig(in, cluster);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_TRUE(d[0].runsOn("node1"));
  EXPECT_EQ(d[0].argv, (std::vector<std::string>{"/opt/bin/daemon", "-x", "1"}));
  EXPECT_FALSE(d[1].runsOn("node1"));
  for (const char *bad : {"node3 td /bin/td", "* td", "* ../td /bin/td", "* td /bin/a\nnode1 td /bin/b"}) {
    std::istringstream b(bad);
    EXPECT_THROW(parseDaemonConfig(b, cluster), ConfigError) << bad;
  }
}

}  // namespace
}  // namespace dorv_hub
