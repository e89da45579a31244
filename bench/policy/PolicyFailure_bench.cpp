// The policy's cost of one failure: groups of three fixed resources, one on each of three
// nodes, all online; one resource fails, and sequences run until the restarted resource is
// online again and no order is left. Reported per failure: the time and the evaluation
// passes the engine made.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "policy/replay/BridgeReplay.h"
#include "policy/replay/WorldSimulator.h"

namespace {

using namespace bridge_replay;

constexpr unsigned cv_uRoundCap = 50;

std::string resourceName(int group, int member) {
  return "app" + std::to_string(group) + "_" + std::to_string(member);
}

// The engine with the policy, the groups defined and started, and the world answering.
class OnlineCluster {
 public:
  explicit OnlineCluster(int groups) : iv_groups(groups) {
    if (iv_replay.loadEngineFile(BridgeReplay::encodeProgram(POLICY_SOURCE)) != RC_OK)
      throw std::runtime_error("the policy did not load");
    iv_replay.startEngine({{"n1"}, {"n2"}, {"n3"}});
    std::vector<GroupConfig> trees;
    for (int g = 0; g < groups; ++g) {
      GroupConfig group("rg" + std::to_string(g), 1);
      for (int m = 0; m < 3; ++m)
        group.resources.emplace_back(resourceName(g, m), ResourceType::Fixed,
                                     std::vector<std::string>{"n" + std::to_string(m + 1)});
      trees.push_back(std::move(group));
    }
    iv_replay.syncTrees(trees);
    iv_world = std::make_unique<WorldSimulator>(iv_replay);
    for (int g = 0; g < groups; ++g)
      for (int m = 0; m < 3; ++m) {
        iv_world->setState(resourceName(g, m), WQT_OPSTATE_OFFLINE);
        iv_replay.reportState(resourceName(g, m), WQT_OPSTATE_OFFLINE);
      }
    settle();
  }

  // One resource fails; the sequences that follow until quiescence. Their passes.
  std::uint64_t failOne() {
    const std::string name = resourceName(iv_next % iv_groups, iv_next % 3);
    ++iv_next;
    iv_world->setState(name, WQT_OPSTATE_FAILED_OFFLINE);
    iv_replay.reportState(name, WQT_OPSTATE_FAILED_OFFLINE);
    const std::size_t first = iv_replay.sequences().size();
    settle();
    if (iv_world->state(name) != WQT_OPSTATE_ONLINE) throw std::runtime_error(name + " was not restarted");
    std::uint64_t passes = 0;
    for (std::size_t s = first; s < iv_replay.sequences().size(); ++s)
      passes += iv_replay.sequences()[s].evaluationPasses;
    return passes;
  }

 private:
  void settle() {
    iv_world->runToQuiescence(cv_uRoundCap);
    if (!iv_world->quiescent()) throw std::runtime_error("no quiescence");
  }

  int iv_groups;
  int iv_next = 0;
  BridgeReplay iv_replay;
  std::unique_ptr<WorldSimulator> iv_world;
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
