#pragma once
// Who the resource manager is in the cluster: its node and cluster, and the registry file
// of its node.
#include <cstdint>
#include <string>
#include <vector>

namespace dorv_rmf2v {

struct RMNodeInfo {
  uint64_t nodeId = 0;
  uint32_t nodeNumber = 0;
  std::string nodeName;
  std::string clusterName;
  // The registry database; empty for the node's registry under its root.
  std::string registryFile;
  // The ids of the nodes defined in the peer domain; empty when not known.
  std::vector<uint64_t> domainNodeIds;

  // From the environment the simulated cluster gives its daemons (DORV_NODE_ID as 16
  // hexadecimal digits, DORV_NODE_NUMBER, DORV_NODE_NAME, DORV_CLUSTER_NAME,
  // DORV_DOMAIN_NODES); missing values stay empty or 0.
  static RMNodeInfo fromEnvironment();
};

}  // namespace dorv_rmf2v
