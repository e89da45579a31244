// The random schedules of group services with dorvd's cluster beside the machine, as dorvd
// runs them: the cluster follows the node states and partitions, decides every heal (a
// stopping node is not up) and the machine follows that decision; its decisions and its
// quorum are checked against the rules (platform/gs/testing/Schedules.h).
#include <gtest/gtest.h>

#include "platform/dorvd/internal/Cluster.h"
#include "platform/gs/testing/Schedules.h"

namespace dorv_hub {
namespace {

using dorv_gs::NodeNumber;
using Run = dorv_gs::checking::NodeRun;

class DorvdCluster : public dorv_gs::checking::ClusterUnderTest {
 public:
  explicit DorvdCluster(unsigned nodes) : cluster_(configOf(nodes)) {}

  void setRun(NodeNumber node, Run run) override {
    state(node).run = run == Run::Up ? NodeRun::UP : run == Run::Stopping ? NodeRun::STOPPING : NodeRun::DOWN;
  }
  std::vector<std::vector<NodeNumber>> partition(const std::vector<std::vector<NodeNumber>> &sides) override {
    std::vector<std::vector<std::string>> names;
    for (const std::vector<NodeNumber> &side : sides) {
      names.emplace_back();
      for (NodeNumber n : side) names.back().push_back(state(n).config.name);
    }
    cluster_.partition(names);
    return cluster_.sides();
  }
  size_t heal(std::vector<NodeNumber> &losers) override {
    HealOutcome outcome = cluster_.heal();
    for (const std::string &name : outcome.losers) losers.push_back(cluster_.find(name)->config.number);
    return outcome.winner;
  }
  int quorum(NodeNumber node) override { return cluster_.quorum(state(node)); }

 private:
  static ClusterConfig configOf(unsigned nodes) {
    ClusterConfig config;
    for (unsigned n = 1; n <= nodes; ++n) config.nodes.push_back({"node" + std::to_string(n), static_cast<uint16_t>(n), n, true});
    return config;
  }
  NodeState &state(NodeNumber node) { return *cluster_.findByNumber(static_cast<uint16_t>(node)); }

  Cluster cluster_;
};

TEST(ClusterSchedules, TheClusterDecidesEveryHealOnceAndGroupServicesFollows) {
  std::optional<std::string> failure =
      dorv_gs::checking::checkSchedules(5000, [](unsigned nodes) { return std::make_unique<DorvdCluster>(nodes); });
  EXPECT_FALSE(failure) << *failure;
}

}  // namespace
}  // namespace dorv_hub
