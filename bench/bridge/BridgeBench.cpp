// The engine bridge with the daemon's policy at configuration size: a whole configuration
// pass (what every tree change costs) for groups of three fixed resources on three nodes,
// and one state report through a sequence to its drained orders.
#include <benchmark/benchmark.h>

#include <list>
#include <vector>

#include "bench/bridge/BenchModel.h"
#include "daemon/bridge/TOLVA_KARV.h"

namespace {

class QuietDaemon : public BridgeHost {
 public:
  void log(const char *) override {}
  void eventlog(const char *) override {}
  void clusterIsEmpty(uint32_t) override {}
};

// The model told to a bridge of its own: three nodes up in the engine and every tree made.
class World {
 public:
  explicit World(int groups) : model(groups) {
    std::vector<unsigned char> file = BenchModel::policy();
    std::list<void *> actions;
    bridge.executeWorkitem(file.data(), static_cast<uint32_t>(file.size()), &actions, nullptr, nullptr);
    bridge.initializeCluster();
    bridge.beginSequence();
    for (Node *n : model.nodes) {
      bridge.defineNode(n);
      bridge.reportState(n, NODE_UP);
    }
    for (RG *group : model.groups) bridge.defineResource(group);
    first = model.members.front();
    drain();
  }
  ~World() { drain(); }
  // Ends the open sequence; the actions go back refused.
  void drain() {
    std::list<void *> actions;
    bridge.endSequence(&actions);
    for (void *action : actions) bridge.rejectAction(INVALID_RESOURCE_RC, static_cast<Action *>(action));
    bridge.beginSequence();
  }

  BenchModel model;
  QuietDaemon daemon;
  TOLVA_KARV bridge{&daemon};
  Resource *first = nullptr;
};

// Sync_Config making every tree again, in one complete update.
void BM_ConfigurationPass(benchmark::State &state) {
  World world(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    world.bridge.defineResource(world.first->getRG());  // marks the pending list for a pass
    world.bridge.Sync_Config();
  }
  state.counters["groups"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_ConfigurationPass)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// One resource's state report through a sequence to the drained orders.
void BM_OneReport(benchmark::State &state) {
  World world(1000);
  bool online = false;
  for (auto _ : state) {
    online = !online;
    world.bridge.reportState(world.first, online ? WQT_OPSTATE_ONLINE : WQT_OPSTATE_OFFLINE);
    world.drain();
  }
}
BENCHMARK(BM_OneReport)->Unit(benchmark::kMillisecond);

}  // namespace
