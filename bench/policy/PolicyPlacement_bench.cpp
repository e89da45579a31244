// The policy's cost of placing again, among 100 and 1,000 groups on three nodes, each group
// with one floating resource over the three nodes: a supporter group whose resource fails
// for good moves with its dependent; a move request; an equivalency that loses the member
// its dependent runs beside. Reported per event: the time to quiescence and the evaluation
// passes. What restores the cluster for the next event (a reset, the member given back) is
// outside the timing, and so is the configuration pass that drops the member: the bridge's
// pass defines every tree again, whatever changed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/policy/PolicyCluster.h"
#include "bench/policy/PolicyTrees.h"

namespace {

using namespace policy_bench;

std::vector<GroupConfig> single(int groups) {
  std::vector<GroupConfig> trees;
  for (int i = 0; i < groups; ++i) trees.push_back(floatingGroup(numbered("rg", i), numbered("f", i)));
  return trees;
}

// Each f_i "DependsOn" its own equivalency of three network interfaces, without `missing`
// on `node` of group `group`.
std::vector<GroupConfig> overInterfaces(int groups, int group = -1, const std::string &node = "") {
  std::vector<GroupConfig> trees = single(groups);
  for (int i = 0; i < groups; ++i) {
    GroupConfig &tree = trees[static_cast<std::size_t>(i)];
    const std::string eth = numbered("eth", i);
    const std::string eqv = numbered("eqv", i);
    std::vector<std::string> members;
    for (const std::string &on : cv_threeNodes) {
      tree.outside.push_back(interface(eth, on));
      if (i != group || on != node) members.push_back(eth + "@" + on);
    }
    tree.equivalencies = {{eqv, members}};
    tree.relationships = {{numbered("f", i), Relation::DEPENDSON, {eqv}}};
  }
  return trees;
}

// One event per iteration, each on the next group in turn: `prepare` (untimed), the event
// and the timed settling, then `restore` (untimed), which also checks the outcome.
struct Steps {
  std::function<void(int)> prepare;
  std::function<void(int)> event;
  std::function<void(int)> restore;
};

void run(benchmark::State &state, PolicyCluster &cluster, int count, const Steps &steps) {
  std::uint64_t passes = 0;
  int next = 0;
  for (auto _ : state) {
    const int which = next++ % count;
    if (steps.prepare) {
      state.PauseTiming();
      steps.prepare(which);
      state.ResumeTiming();
    }
    const std::size_t first = cluster.sequences();
    steps.event(which);
    cluster.settle();
    passes += cluster.passesSince(first);
    state.PauseTiming();
    steps.restore(which);
    state.ResumeTiming();
  }
  state.counters["passes"] = benchmark::Counter(static_cast<double>(passes), benchmark::Counter::kAvgIterations);
}

void BM_RelatedFailoverToQuiescence(benchmark::State &state) {
  const int groups = static_cast<int>(state.range(0));
  PolicyCluster cluster(nodes(3), pairs(groups));
  std::string failed;
  run(state, cluster, groups / 2,
      {nullptr,
      [&](int i) {
        failed = numbered("fB", i) + "@" + cluster.nodeOf(numbered("fB", i), 3);
        cluster.world().configure(failed, {.failOnStart = true});
        cluster.world().setState(failed, WQT_OPSTATE_FAILED_OFFLINE);
        cluster.replay().reportState(failed, WQT_OPSTATE_FAILED_OFFLINE);
      },
      [&](int i) {
        const std::string node = cluster.nodeOf(numbered("fB", i), 3);
        if (node.empty() || cluster.nodeOf(numbered("fA", i), 3) != node)
          throw std::runtime_error("the pair did not move together");
        cluster.world().configure(failed, {});
        cluster.replay().resetTree(numbered("rgB", i), failed.substr(failed.find('@') + 1));
        cluster.settle();
      }});
}

void BM_MoveToQuiescence(benchmark::State &state) {
  const int groups = static_cast<int>(state.range(0));
  PolicyCluster cluster(nodes(3), single(groups));
  std::string from;
  run(state, cluster, groups,
      {nullptr,
      [&](int i) {
        from = cluster.nodeOf(numbered("f", i), 3);
        Request move;
        move.action = REQUEST_MOVE;
        cluster.replay().modifyAttrRequests(numbered("rg", i), {move});
      },
      [&](int i) {
        const std::string to = cluster.nodeOf(numbered("f", i), 3);
        if (to.empty() || to == from || cluster.replay().variable(numbered("rg", i), "request/desiredMove") != 0)
          throw std::runtime_error("the move did not end elsewhere with its request removed");
      }});
}

void BM_EquivalencyFailoverToQuiescence(benchmark::State &state) {
  const int groups = static_cast<int>(state.range(0));
  PolicyCluster cluster(nodes(3), overInterfaces(groups));
  std::string node;
  run(state, cluster, groups,
      {[&](int i) {
         node = cluster.nodeOf(numbered("f", i), 3);
         cluster.replay().syncTrees(overInterfaces(groups, i, node));
         cluster.settle();
       },
       [&](int i) { cluster.replay().initiateFailover(numbered("eqv", i), {numbered("eth", i) + "@" + node}); },
       [&](int i) {
         const std::string now = cluster.nodeOf(numbered("f", i), 3);
         if (now.empty() || now == node) throw std::runtime_error("the resource did not leave the removed member");
         cluster.replay().syncTrees(overInterfaces(groups));
         cluster.settle();
       }});
}

// Targets: under 5 ms with 100 groups and under 8 ms with 1,000, with the same passes.
BENCHMARK(BM_RelatedFailoverToQuiescence)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveToQuiescence)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EquivalencyFailoverToQuiescence)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
