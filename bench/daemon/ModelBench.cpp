// The daemon's resource model at configuration size, without an engine: building a whole
// configuration, one node's deletion observed on a lone master, and undefining a top-level
// group with its nested groups.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "bench/daemon/Configuration.h"
#include "daemon/core/TOLVA.h"
#include "daemon/core/testing/ModelTeardown.h"
#include "daemon/model/ClassInfo.h"
#include "daemon/model/Equivalency.h"
#include "daemon/model/ManagedRelationship.h"
#include "daemon/model/ModelBuilder.h"
#include "daemon/model/Node.h"
#include "daemon/peer/PeerVersions.h"
#include "daemon/peer/UpdCtl.h"
#include "daemon/peer/testing/LoneMaster.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/OmbrelClassDefs.h"
#include "daemon/support/OmbrelTrace.h"
#include "platform/registry/store/testing/RegistryFixture.h"

namespace {

using namespace bench_daemon;

// 1,000 groups (100 top-level groups with 9 nested groups each), 10,000 fixed managed
// resources whose classes name each other in start sequences, 2,000 relationships and
// eight-node allowed-node equivalencies.
void BM_BuildConfiguration(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto world = std::make_unique<Configuration>();
    world->discover(10000);
    state.ResumeTiming();
    for (int t = 0; t < 100; ++t) world->tree(9, 10, 20, world->allNodes());
    state.PauseTiming();
    world.reset();
    state.ResumeTiming();
  }
  state.counters["resources"] = 10000;
}
BENCHMARK(BM_BuildConfiguration)->Unit(benchmark::kMillisecond);

// A lone master that may instead leave its updates to a peer protocol that never runs: the
// changes are staged and sent, and nothing commits.
struct DeferringMaster : peer_test::LoneMaster {
  using LoneMaster::LoneMaster;
  bool holdJoinsIfAlone() override { return !deferCommit; }
  void sendMsg(std::unique_ptr<Message>) override {}
  bool deferCommit = false;
};

// The registry of a lone master holding a row for every object of the model.
class Stored {
 public:
  Stored() {
    gpRMVerUpd = &master.updater;
    gpUpdCtl = &controller;
    world.central.role().startConfiguration();
    world.central.role().setMaster(true);
    world.central.role().enterConfig();
  }
  ~Stored() {
    gpRMVerUpd = nullptr;
    gpUpdCtl = nullptr;
  }
  void store() {
    UpdObj update(COMMAND_UPD);
    controller.bgnUpdate(&update);
    const auto rows = [&](Lists list, uint32_t classNumber, bool byDefinition) {
      for (ResBase *object : world.central.snapshot(list))
        master.updater.addResource(classNumber, byDefinition ? object->getMgdResHndl() : object->getRsrcHndl(),
                                   nullptr, 0);
    };
    rows(LISTRG, REG_RESOURCE_GROUP, false);
    rows(LISTMGDRSRC, REG_MANAGED_RESOURCE, true);
    rows(LISTMGDREL, REG_MANAGED_RELATIONSHIP, false);
    rows(LISTEQU, REG_EQUIVALENCY, false);
    controller.endUpdate(&update);
    controller.CMDComplete(&update);
  }

  Configuration world;
  dorv_registry_test::TempFolder folder;
  DeferringMaster master{folder.file("registry.db"), cluster_objects, num_cluster_objects};
  UpdCtl controller{master, &master.updater, &master.tree};
};

// One node deleted from the peer domain with 1,250 fixed resources on it, their groups
// and relationships (the default start-after ones and collocations): the begin step with
// its registry writes staged, without the commit.
void BM_NodeDeletion(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto stored = std::make_unique<Stored>();
    Configuration &w = stored->world;
    w.discover(1250, w.nodes[0]);
    for (int t = 0; t < 25; ++t) w.tree(4, 10, 10, w.allNodes());
    stored->store();
    stored->master.deferCommit = true;
    state.ResumeTiming();
    w.nodes[0]->WQTUpd(CHG_DELETE, static_cast<Equivalency *>(nullptr));
    state.PauseTiming();
    stored.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_NodeDeletion)->Unit(benchmark::kMillisecond);

// Undefining a top-level group with 9 nested groups and 100 resources in the command
// order: delfromReg in one update, then objUnDef (the update's begin, end and commit not
// timed).
void BM_UndefineTree(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto stored = std::make_unique<Stored>();
    stored->world.discover(100);
    RG *top = stored->world.tree(9, 10, 10, stored->world.allNodes());
    stored->store();
    UpdObj update(COMMAND_UPD);
    stored->controller.bgnUpdate(&update);
    state.ResumeTiming();
    if (cu_error_t *error = top->delfromReg(true, false, DEL_NONE, nullptr, nullptr)) cu_rel_error_1(error);
    state.PauseTiming();
    const bool committed = stored->controller.endUpdate(&update) == UPD_SUCCESSFUL_RC;
    state.ResumeTiming();
    if (committed) top->objUnDef(false);
    state.PauseTiming();
    stored->controller.CMDComplete(&update);
    stored.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_UndefineTree)->Unit(benchmark::kMillisecond);

}  // namespace
