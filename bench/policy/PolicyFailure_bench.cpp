// The policy's cost of one failure: groups of three fixed resources, one on each of three
// nodes, all online; one resource fails, and sequences run until the restarted resource is
// online again and no order is left. Reported per failure: the time and the evaluation
// passes the engine made.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/policy/PolicyCluster.h"

namespace {

using namespace policy_bench;

std::string resourceName(int group, int member) {
  return "app" + std::to_string(group) + "_" + std::to_string(member);
}

std::vector<GroupConfig> threeNodeGroups(int groups) {
  std::vector<GroupConfig> trees;
  for (int g = 0; g < groups; ++g) {
    GroupConfig group("rg" + std::to_string(g), 1);
    for (int m = 0; m < 3; ++m) {
      group.resources.emplace_back(resourceName(g, m), ResourceType::Fixed,
                                   std::vector<std::string>{"n" + std::to_string(m + 1)});
      group.resources.back().state = WQT_OPSTATE_OFFLINE;
    }
    trees.push_back(std::move(group));
  }
  return trees;
}

// The groups defined and started, and the world answering.
class OnlineCluster {
 public:
  explicit OnlineCluster(int groups) : iv_groups(groups), iv_cluster(nodes(3), threeNodeGroups(groups)) {}

  // One resource fails; the sequences that follow until quiescence. Their passes.
  std::uint64_t failOne() {
    const std::string name = resourceName(iv_next % iv_groups, iv_next % 3);
    ++iv_next;
    iv_cluster.world().setState(name, WQT_OPSTATE_FAILED_OFFLINE);
    iv_cluster.replay().reportState(name, WQT_OPSTATE_FAILED_OFFLINE);
    const std::size_t first = iv_cluster.sequences();
    iv_cluster.settle();
    if (iv_cluster.world().state(name) != WQT_OPSTATE_ONLINE) throw std::runtime_error(name + " was not restarted");
    return iv_cluster.passesSince(first);
  }

 private:
  int iv_groups;
  int iv_next = 0;
  PolicyCluster iv_cluster;
};

void BM_OneFailureToQuiescence(benchmark::State &state) {
  OnlineCluster cluster(static_cast<int>(state.range(0)));
  std::uint64_t passes = 0;
  for (auto _ : state) passes += cluster.failOne();
  state.counters["passes"] = benchmark::Counter(static_cast<double>(passes), benchmark::Counter::kAvgIterations);
}
// Targets: under 10 ms with 100 groups, under 100 ms with 1,000.
BENCHMARK(BM_OneFailureToQuiescence)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
