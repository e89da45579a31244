// The engine bridge with the daemon's policy at configuration size: a whole configuration
// pass (what every tree change costs) for groups of three fixed resources on three nodes,
// one state report through a sequence to its drained orders, and the heap per resource.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <fstream>
#include <iterator>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "daemon/bridge/TOLVA_KARV.h"
#include "daemon/core/TOLVA.h"
#include "daemon/core/testing/ModelTeardown.h"
#include "daemon/model/ClassInfo.h"
#include "daemon/model/ModelBuilder.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/OmbrelClassDefs.h"
#include "grindle/codec/TvsCodec.h"

namespace {

constexpr wqt_resource_class_id_t NODE_CLASS = 0x21, APP_CLASS = 0x40, GROUP_CLASS = 0x10, MGDRSRC_CLASS = 0x11;

class QuietDaemon : public BridgeHost {
 public:
  void log(const char *) override {}
  void eventlog(const char *) override {}
  void clusterIsEmpty(uint32_t) override {}
};

zv_resource_handle_t handleOf(wqt_resource_class_id_t classId, uint32_t serial, uint64_t node = 0) {
  zv_resource_handle_t h{};
  cu_make_rsrc_hndl_1(classId, node != 0 ? 1 : 0, node, serial, &h);
  return h;
}

// Three nodes up in the engine and `groups` trees of three fixed resources, one per node.
class World {
 public:
  explicit World(int groups) {
    gActiveTOLVA_VN = 0x01020007;
    gpTOLVA = &central;
    central.mapInsert(NODE_CLASS, &nodeClass);
    central.mapInsert(APP_CLASS, &appClass);
    central.mapInsert("VEK.App", &appClass);
    std::ifstream in(POLICY_SOURCE, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<unsigned char> file = ZelGrindle::encodeTvs({text, POLICY_SOURCE, {}, {}, {}});
    std::list<void *> actions;
    bridge.executeWorkitem(file.data(), static_cast<uint32_t>(file.size()), &actions, nullptr, nullptr);
    bridge.initializeCluster();
    bridge.beginSequence();
    for (uint32_t n = 1; n <= 3; ++n) {
      const zv_resource_handle_t own = handleOf(NODE_CLASS, n);
      nodes.push_back(new Node(central.modelHost(), ("n" + std::to_string(n)).c_str(), n, 0x100 + n, &own, nullptr));
      bridge.defineNode(nodes.back());
      bridge.reportState(nodes.back(), NODE_UP);
    }
    uint32_t serial = 0;
    for (int g = 0; g < groups; ++g) {
      const zv_resource_handle_t own = handleOf(GROUP_CLASS, ++serial);
      RG *group = nullptr;
      ModelBuilder(central.modelHost())
          .createRGObj(&own, nullptr, ("g" + std::to_string(g)).c_str(), 0, 0, WQT_OPSTATE_OFFLINE, nullptr, group,
                       nullptr, nullptr, nullptr, false);
      for (Node *n : nodes) {
        group->addAllowedNode(n);
        const uint32_t id = ++serial;
        const zv_resource_handle_t real = handleOf(APP_CLASS, id, n->getNodeID());
        const zv_resource_handle_t definition = handleOf(MGDRSRC_CLASS, id);
        auto *found = new Resource(central.modelHost(), nullptr, &definition, &real, 1, &appClass, RESOURCE, nullptr,
                                   false, ANYPOLICY, nullptr, nullptr);
        found->setName(("r" + std::to_string(id)).c_str());
        found->setNode(n);
        n->addResource(found);
        Resource *member = nullptr;
        ModelBuilder(central.modelHost())
            .createRsrcObj(&definition, group->rsrcName, &real, 1, RESOURCE, nullptr, group, ANYPOLICY, nullptr,
                           nullptr, found, member, false);
        if (first == nullptr) first = member;
      }
      bridge.defineResource(group);
    }
    drain();
  }
  ~World() {
    drain();
    undefineModel(central, nullptr);
    for (ResBase *node : central.snapshot(LISTNODE)) node->deleteSelf();
    gpTOLVA = nullptr;
  }
  // Ends the open sequence; the actions go back refused.
  void drain() {
    std::list<void *> actions;
    bridge.endSequence(&actions);
    for (void *action : actions) bridge.rejectAction(INVALID_RESOURCE_RC, static_cast<Action *>(action));
    bridge.beginSequence();
  }

  TOLVA central;
  ClassInfo nodeClass{NODE_CLASS, 0, "VEK.PeerNode", &central.directory()};
  ClassInfo appClass{APP_CLASS, MC_RSRC_CLASS_HAS_CTRL_INTERFACE, "VEK.App", &central.directory()};
  QuietDaemon daemon;
  TOLVA_KARV bridge{&daemon};
  std::vector<Node *> nodes;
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
