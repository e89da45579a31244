#include "platform/dorvd/internal/Cluster.h"

#include <map>
#include <stdexcept>

#include "platform/gs/HealRule.h"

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
  sideCount_ = sideCount;
}

std::vector<std::vector<uint32_t>> Cluster::sides() const {
  if (!partitioned_) return {};
  std::vector<std::vector<uint32_t>> bySide(sideCount_);
  for (const NodeState &n : nodes_)
    if (n.config.inDomain) bySide[n.side - 1].push_back(n.config.number);
  return bySide;
}

HealOutcome Cluster::heal() {
  HealOutcome outcome;
  if (!partitioned_) return outcome;
  std::vector<std::vector<uint32_t>> upBySide(sideCount_);
  for (const NodeState &n : nodes_)
    if (n.config.inDomain && n.up()) upBySide[n.side - 1].push_back(n.config.number);
  outcome.winner = dorv_gs::healWinner(upBySide);
  for (NodeState &n : nodes_) {
    if (n.config.inDomain && n.up() && n.side != outcome.winner + 1) outcome.losers.push_back(n.config.name);
    n.side = 0;
  }
  partitioned_ = false;
  sideCount_ = 0;
  return outcome;
}

}  // namespace dorv_hub
