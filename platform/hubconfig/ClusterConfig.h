#pragma once
// The cluster's definition, kept in "cluster.conf" in the cluster home. One setting per
// line, '#' starts a comment, fields are separated by blanks:
//
//   cluster <name>                       name of the peer domain
//   platform_version <v.r.m.f>           active version group services reports (2.4.1.4)
//   restart_backoff_ms <n>               first restart delay of a daemon (500)
//   restart_backoff_max_ms <n>           the delay doubles per quick restart up to this (8000)
//   restart_cap_per_minute <n>           restarts allowed within 60 s before it stays down (5)
//   stop_grace_ms <n>                    wait for a stopping daemon before killing it (10000)
//   wqt_timeout_ms <n>                   a WQT request a resource manager leaves unanswered
//                                        this long fails with "no answer" (60000)
//   hello_timeout_ms <n>                 a connection that has not said hello this long
//                                        is closed (5000)
//   node <name> <number> <id> domain|outside
//                                        a node: number 1..65535, id 16 hex digits; a node
//                                        "outside" is in no peer domain (cluster name "IW")
#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

namespace dorv_hub {

class ConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct NodeConfig {
  std::string name;
  uint16_t number = 0;
  uint64_t id = 0;
  bool inDomain = true;
};

struct ClusterConfig {
  std::string clusterName = "dorvcluster";
  std::string platformVersion = "2.4.1.4";
  uint32_t restartBackoffMs = 500;
  uint32_t restartBackoffMaxMs = 8000;
  uint32_t restartCapPerMinute = 5;
  uint32_t stopGraceMs = 10000;
  uint32_t wqtTimeoutMs = 60000;
  uint32_t helloTimeoutMs = 5000;
  std::vector<NodeConfig> nodes;

  const NodeConfig *findNode(const std::string &name) const;
};

// Names of clusters, nodes and daemons become path components and environment values:
// letters, digits, '.', '_' and '-', 1 to 64 characters, not "." or "..".
bool isSafeName(const std::string &name);

// Throws ConfigError naming the line on any unknown key, bad value or duplicate node.
ClusterConfig parseClusterConfig(std::istream &in);
void writeClusterConfig(std::ostream &out, const ClusterConfig &config);

// A new cluster of `domainNodes` nodes "node1".."nodeN" and, when `outsideNode` is not
// empty, one more node of that name outside the domain; node ids are drawn at random.
ClusterConfig makeClusterConfig(const std::string &clusterName, unsigned domainNodes,
                                const std::string &outsideNode);

}  // namespace dorv_hub
