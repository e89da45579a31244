// The engine bridge with the daemon's policy at configuration size: a whole configuration
// pass (what every tree change costs) for groups of three fixed resources on three nodes,
// one state report through a sequence to its drained orders, and the heap per resource.
#include <benchmark/benchmark.h>
#include <malloc.h>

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
    if (!model.members.empty()) first = model.members.front();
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

// The heap a world of that many groups of three resources holds, the engine file and the
// bridge included.
std::size_t heldBytes(int groups) {
  const std::size_t before = mallinfo2().uordblks;
  World world(groups);
  return mallinfo2().uordblks - before;
}

// The heap per resource (model object, engine resource and the bridge's entries) of 1,000
// groups of three (3,000 resources), beyond what a world without groups holds.
void BM_MemoryPerResource(benchmark::State &state) {
  const int groups = static_cast<int>(state.range(0));
  double perResource = 0;
  for (auto _ : state) {
    const std::size_t empty = heldBytes(0);
    perResource = static_cast<double>(heldBytes(groups) - empty) / (3.0 * groups);
  }
  state.counters["bytes_per_resource"] = perResource;
}
BENCHMARK(BM_MemoryPerResource)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
