#pragma once
// The simulated cluster's nodes and their connectivity: which nodes are up, which side of
// a partition each domain node is on, the group traffic faults of each node, and the
// quorum state each side sees.
//
// Quorum of a domain node: with N nodes defined in the domain and A of them up on the
// node's side, 2A > N gives HAS_QUORUM, 2A == N gives PENDING_QUORUM (exactly half: the
// simulated domain has no tie-breaker, so such a side waits), 2A < N gives NO_QUORUM. A
// node that is down, or outside the domain, has NO_QUORUM.
//
// Heal: one decision, by the heal rule of group services (platform/gs/HealRule.h) over the
// nodes up on each side: the side with the most nodes up keeps its groups; on a tie the
// side holding the lowest node number that is up keeps them. A stopping node is not up
// here, as for quorum: it is leaving. Group services dissolves the groups of every other
// side, and the nodes up there come back as if restarted (their daemons may restart).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/hubclient/HubProtocol.h"
#include "platform/hubconfig/ClusterConfig.h"
#include "platform/hubnet/ClusterNetworks.h"

namespace dorv_hub {

enum class NodeRun { DOWN, UP, STOPPING };

struct NodeState {
  NodeConfig config;
  NodeRun run = NodeRun::DOWN;
  uint16_t side = 0;         // partition side, 0 when the domain is whole
  uint32_t delayMs = 0;      // group traffic to the node is held this long
  bool drop = false;         // group traffic to and from the node is lost
  // With node networks, while the node has its network: its namespace (for its programs)
  // and its interfaces as last read, one per network.
  int networkNamespace = -1;
  std::vector<dorv_net::InterfaceState> interfaces{};
  bool up() const { return run == NodeRun::UP; }
};

// What a heal decided: the winning side, as its place in sides() before the heal, and the
// nodes up on the other sides, whose groups dissolve.
struct HealOutcome {
  size_t winner = 0;
  std::vector<std::string> losers;
};

class Cluster {
 public:
  explicit Cluster(ClusterConfig config);

  const ClusterConfig &config() const { return config_; }
  std::vector<NodeState> &nodes() { return nodes_; }
  const std::vector<NodeState> &nodes() const { return nodes_; }
  NodeState *find(const std::string &name);
  NodeState *findByNumber(uint16_t number);

  QuorumState quorum(const NodeState &node) const;
  // True when group traffic can pass between the two nodes (same side, both in the
  // domain, or the same node).
  bool connected(const NodeState &a, const NodeState &b) const;
  bool partitioned() const { return partitioned_; }
  // The numbers of the domain nodes on each side, side 1 first; empty when whole.
  std::vector<std::vector<uint32_t>> sides() const;

  // Cuts the domain into the given sides; domain nodes named on no side form one more
  // side. Throws std::invalid_argument for an unknown or outside node, a node named twice,
  // or fewer than two sides in the result.
  void partition(const std::vector<std::vector<std::string>> &sides);
  // Joins every side again and answers the decision (the rule in the header comment);
  // nothing is decided (no losers) when the domain was whole.
  HealOutcome heal();

 private:
  ClusterConfig config_;
  std::vector<NodeState> nodes_;
  bool partitioned_ = false;
  uint16_t sideCount_ = 0;
};

}  // namespace dorv_hub
