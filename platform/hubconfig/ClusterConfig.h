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
//   node_networks on|off                 every node has a network namespace of its own with
//                                        one interface per network (off)
//   network <a.b.c.d>/<p>                a network of the node networks: net0, net1, ... in
//                                        the order of the lines (at most MAX_NETWORKS); the
//                                        block's own address with a prefix of 8..30, not
//                                        overlapping another block or 127.0.0.0/8; node N's
//                                        address, the block's address + N, must lie inside
//                                        it below its broadcast address. Node networks
//                                        without a network line have DEFAULT_NETWORK.
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/hubnet/Ipv4.h"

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
  bool nodeNetworks = false;
  std::vector<dorv_net::Ipv4Block> networks;
  std::vector<NodeConfig> nodes;

  const NodeConfig *findNode(const std::string &name) const;
};

// A block reserved for testing, so that no real network is named.
inline constexpr const char *DEFAULT_NETWORK = "198.18.0.0/15";
inline constexpr size_t MAX_NETWORKS = 16;

// Why `block` cannot join the networks before it (it overlaps one of them or 127.0.0.0/8,
// or there are MAX_NETWORKS already), or none.
std::optional<std::string> networkConflict(const dorv_net::Ipv4Block &block,
                                           const std::vector<dorv_net::Ipv4Block> &before);
// Why `node` has no address in `block`, or none.
std::optional<std::string> nodeMisfit(const NodeConfig &node, const dorv_net::Ipv4Block &block);
// The networks of a comma-separated list of blocks, as network lines in that order give
// them. Throws ConfigError naming the value.
std::vector<dorv_net::Ipv4Block> parseNetworkList(const std::string &list);
// Throws ConfigError with the first node of the configuration that has no address in one of
// its networks.
void checkNodeAddresses(const ClusterConfig &config);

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
