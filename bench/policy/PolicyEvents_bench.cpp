// The volume of the policy's events, with the daemon's agent subscribed to families 1 and 2
// (mask 3: the engine's configuration events too) and to the status events only (mask 2):
// rows and bytes of event vectors per configuration pass of 100 and 1,000 groups of three
// fixed resources on three nodes (defined, started and settled), and per failover of a pair
// of related groups among 100 and 1,000 groups. Rows are read as the publisher reads them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/policy/PolicyCluster.h"
#include "bench/policy/PolicyTrees.h"
#include "policy/replay/EventRows.h"

namespace {

using namespace policy_bench;

struct Volume {
  double rows = 0, bytes = 0, configurationRows = 0, statusRows = 0;

  void add(const std::vector<std::vector<unsigned char>> &vectors) {
    for (const std::vector<unsigned char> &vector : vectors) bytes += static_cast<double>(vector.size());
    for (const bridge_replay::EventRow &row : bridge_replay::eventRows(vectors)) {
      rows += 1;
      (row.number("cols.EventFamily") == 1 ? configurationRows : statusRows) += 1;
    }
  }
  void report(benchmark::State &state, double perIteration, double resources) const {
    const auto counter = [&](double value) { return benchmark::Counter(value / perIteration); };
    state.counters["rows"] = counter(rows);
    state.counters["bytes"] = counter(bytes);
    state.counters["family1Rows"] = counter(configurationRows);
    state.counters["family2Rows"] = counter(statusRows);
    state.counters["rowsPerResource"] = counter(rows / resources);
  }
};

std::vector<std::string> mask(benchmark::State &state) {
  return {"EVENT_FAMILIES=" + std::to_string(state.range(1))};
}

std::vector<GroupConfig> threeFixedEach(int groups) {
  std::vector<GroupConfig> trees;
  for (int i = 0; i < groups; ++i) {
    GroupConfig tree(numbered("rg", i), 1);
    for (const std::string &node : cv_threeNodes) {
      tree.resources.push_back(fixed(numbered("r", i) + node, node));
      tree.resources.back().state = WQT_OPSTATE_OFFLINE;
    }
    trees.push_back(tree);
  }
  return trees;
}

void BM_ConfigurationPassEvents(benchmark::State &state) {
  const int groups = static_cast<int>(state.range(0));
  Volume volume;
  double passes = 0;
  for (auto _ : state) {
    PolicyCluster cluster(nodes(3), threeFixedEach(groups), mask(state));
    state.PauseTiming();
    volume.add(cluster.replay().events());
    passes += static_cast<double>(cluster.passesSince(0));
    state.ResumeTiming();
  }
  // Resources: the groups, their members, the three nodes and the cluster.
  volume.report(state, static_cast<double>(state.iterations()), groups * 4.0 + 4);
  state.counters["passes"] = benchmark::Counter(passes / static_cast<double>(state.iterations()));
}

void BM_RelatedFailoverEvents(benchmark::State &state) {
  const int groups = static_cast<int>(state.range(0));
  PolicyCluster cluster(nodes(3), pairs(groups), mask(state));
  Volume volume;
  int next = 0;
  for (auto _ : state) {
    const int i = next++ % (groups / 2);
    const std::size_t seen = cluster.replay().events().size();
    const std::string failed = numbered("fB", i) + "@" + cluster.nodeOf(numbered("fB", i), 3);
    cluster.world().configure(failed, {.failOnStart = true});
    cluster.world().setState(failed, WQT_OPSTATE_FAILED_OFFLINE);
    cluster.replay().reportState(failed, WQT_OPSTATE_FAILED_OFFLINE);
    cluster.settle();
    state.PauseTiming();
    const std::vector<std::vector<unsigned char>> all = cluster.replay().events();
    volume.add({all.begin() + static_cast<std::ptrdiff_t>(seen), all.end()});
    const std::string node = cluster.nodeOf(numbered("fB", i), 3);
    if (node.empty() || cluster.nodeOf(numbered("fA", i), 3) != node)
      throw std::runtime_error("the pair did not move together");
    cluster.world().configure(failed, {});
    cluster.replay().resetTree(numbered("rgB", i), failed.substr(failed.find('@') + 1));
    cluster.settle();
    state.ResumeTiming();
  }
  // Resources of the pair: two groups, two aggregates, six constituents.
  volume.report(state, static_cast<double>(state.iterations()), 10);
}

BENCHMARK(BM_ConfigurationPassEvents)
    ->ArgsProduct({{100, 1000}, {3, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RelatedFailoverEvents)->ArgsProduct({{100, 1000}, {3, 2}})->Unit(benchmark::kMillisecond);

}  // namespace
