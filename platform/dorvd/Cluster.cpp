#include "platform/dorvd/internal/Cluster.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

namespace dorv_hub {

Cluster::Cluster(ClusterConfig config) : config_(std::move(config)) {
  for (const NodeConfig &n : config_.nodes) nodes_.push_back(NodeState{n});
}

NodeState *Cluster::find(const std::string &name) {
  for (NodeState &n : nodes_)
    if (n.config.name == name) return &n;
  return nullptr;
}

NodeState *Cluster::findByNumber(uint16_t number) {
  for (NodeState &n : nodes_)
    if (n.config.number == number) return &n;
  return nullptr;
}

QuorumState Cluster::quorum(const NodeState &node) const {
  if (!node.config.inDomain || !node.up()) return NO_QUORUM;
  size_t defined = 0, active = 0;
  for (const NodeState &n : nodes_) {
    if (!n.config.inDomain) continue;
    ++defined;
    if (n.up() && n.side == node.side) ++active;
  }
  if (2 * active > defined) return HAS_QUORUM;
  if (2 * active == defined) return PENDING_QUORUM;
  return NO_QUORUM;
}

bool Cluster::connected(const NodeState &a, const NodeState &b) const {
  if (&a == &b) return true;
  return a.config.inDomain && b.config.inDomain && a.side == b.side;
}

void Cluster::partition(const std::vector<std::vector<std::string>> &sides) {
  std::map<std::string, uint16_t> sideOf;
  uint16_t side = 0;
  for (const auto &names : sides) {
    if (names.empty()) continue;
    ++side;
    for (const std::string &name : names) {
      NodeState *n = find(name);
      if (!n) throw std::invalid_argument("unknown node '" + name + "'");
      if (!n->config.inDomain) throw std::invalid_argument("node '" + name + "' is outside the domain");
      if (!sideOf.emplace(name, side).second)
        throw std::invalid_argument("node '" + name + "' named on two sides");
    }
  }
  bool rest = false;
  for (const NodeState &n : nodes_)
    if (n.config.inDomain && !sideOf.count(n.config.name)) rest = true;
  uint16_t sideCount = static_cast<uint16_t>(side + (rest ? 1 : 0));
  if (sideCount < 2) throw std::invalid_argument("a partition needs at least two sides");
  for (NodeState &n : nodes_) {
    if (!n.config.inDomain) continue;
    auto it = sideOf.find(n.config.name);
    n.side = it != sideOf.end() ? it->second : sideCount;
  }
  partitioned_ = true;
}

std::vector<std::string> Cluster::heal() {
  std::vector<std::string> losers;
  if (!partitioned_) return losers;
  struct Weight { size_t up = 0; uint32_t lowest = 0x10000; };
  std::map<uint16_t, Weight> weights;
  for (const NodeState &n : nodes_) {
    if (!n.config.inDomain || !n.up()) continue;
    Weight &w = weights[n.side];
    ++w.up;
    w.lowest = std::min<uint32_t>(w.lowest, n.config.number);
  }
  uint16_t winner = 0;
  const Weight *best = nullptr;
  for (const auto &[side, w] : weights) {
    if (!best || w.up > best->up || (w.up == best->up && w.lowest < best->lowest)) {
      best = &w;
      winner = side;
    }
  }
  for (NodeState &n : nodes_) {
    if (n.config.inDomain && n.up() && n.side != winner) losers.push_back(n.config.name);
    n.side = 0;
  }
  partitioned_ = false;
  return losers;
}

}  // namespace dorv_hub
