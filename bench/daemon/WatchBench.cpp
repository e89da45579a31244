// The daemon watching real resources through dorvd on three nodes running VEK.Ninveld: a
// handle list of 1,000 fixed VEK.Test resources registered (4,000 registrations, every
// answer and first delivery in), and a selection over 1,000 matching resources with its
// members made; in process, one operational-state event through the resource's callback
// into the model, with no engine.
#include <benchmark/benchmark.h>

#include <chrono>
#include <list>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "daemon/cluster/testing/OpStateCallback.h"
#include "daemon/model/Equivalency.h"
#include "platform/wqt/RMACResponses.h"
#include "tests/cluster/WatchingDaemon.h"

namespace {

constexpr size_t kResources = 1000;

// The cluster with 1,000 fixed resources "b0".."b999", spread over the three nodes.
class WatchedCluster {
 public:
  WatchedCluster() {
    const std::vector<uint64_t> nodes = {daemon.nodeId("node1"), daemon.nodeId("node2"), daemon.nodeId("node3")};
    for (size_t i = 0; i < kResources; ++i) {
      const std::string name = "b" + std::to_string(i);
      ninvel_test::RMRequest request = ninvel_test::defineTest(name.c_str());
      ninvel_test::addNodeIds(request, {nodes[i % nodes.size()]});
      ninvel_test::RMAnswer answer = daemon.cluster.only("node2", request);
      if (answer.errorId() != 0) throw std::runtime_error("define failed");
      handles.push_back(answer.handle);
    }
    if (!wqt_test::waitReported(*daemon.session, vek_ninvel::TEST_CLASS_NAME, "Name =~ \"^b\"",
                                static_cast<uint32_t>(kResources)))
      throw std::runtime_error("the resources were not reported");
  }
  // Every model object goes, and every cancellation is answered.
  void release() {
    undefineModel(*daemon.tolva, daemon.tolva->getDefaultEqu());
    if (!cluster_test::eventually([&] { return daemon.tolva->registrar().pendingCancellations() == 0; },
                                  std::chrono::seconds(60)))
      throw std::runtime_error("cancellations not answered");
  }

  watch_test::WatchingDaemon daemon;
  std::vector<zv_resource_handle_t> handles;
};

WatchedCluster &cluster() {
  static WatchedCluster kept;  // one cluster for the process, ended at its exit
  return kept;
}

void BM_HandleListOf1000(benchmark::State &state) {
  WatchedCluster &c = cluster();
  zv_array_t *members = cu_new_array_1(static_cast<uint32_t>(kResources));
  for (size_t i = 0; i < kResources; ++i) members->elements[i].handle = &c.handles[i];
  for (auto _ : state) {
    std::list<void *> list;
    std::list<void *> *result = &list;
    c.daemon.tolva->regRsrcListByRH(members, result, EQUMBR, false, false);
    state.PauseTiming();
    if (list.size() != kResources) state.SkipWithError("members missing");
    c.release();
    state.ResumeTiming();
  }
  std::free(members);
  state.counters["registrations"] = static_cast<double>(4 * kResources);
}
BENCHMARK(BM_HandleListOf1000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

size_t memberCount(Equivalency &equivalency) {
  std::unique_ptr<ResList> members(equivalency.getPtr(MBRS, false, false));  // a copy
  return members != nullptr ? members->size() : 0;
}

void BM_SelectionOf1000(benchmark::State &state) {
  WatchedCluster &c = cluster();
  for (auto _ : state) {
    state.PauseTiming();
    auto *equivalency = new Equivalency(c.daemon.tolva->modelHost(), nullptr, "bs", vek_ninvel::TEST_CLASS_NAME,
                                        "Name =~ \"^b\"", ANY, 1, nullptr, nullptr);
    state.ResumeTiming();
    c.daemon.tolva->regRsrcListBySlct("Name =~ \"^b\"", vek_ninvel::TEST_CLASS_NAME, equivalency, false);
    // The call returns after the first event of each kind; the members come with the rest.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (memberCount(*equivalency) < kResources && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    state.PauseTiming();
    if (memberCount(*equivalency) != kResources) state.SkipWithError("members missing");
    c.daemon.settle();
    c.release();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SelectionOf1000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// In process: a resource in the model and its operational-state callback, handed events
// that change the state each time; the engine queue is off.
void BM_OpStateEventIntoTheModel(benchmark::State &state) {
  TOLVA central;
  gpTOLVA = &central;
  zv_resource_handle_t handle{};
  cu_make_rsrc_hndl_1(0x12, 0, 0, 1, &handle);
  auto *resource = new Resource(central.modelHost(), "g", nullptr, &handle, 1, nullptr, RESOURCE, nullptr, false,
                                ANYPOLICY, nullptr, nullptr);
  resource->setType(WQT_TYPE_FLOATING);
  std::shared_ptr<EventCallback> callback = makeOpStateCallback(resource);
  RMACEventResponseV1 events[2];
  for (uint32_t i = 0; i < 2; ++i) {
    dorv_wqt::WqtEvent event;
    event.handle = handle;
    event.attrs = {{"OpState", -1, dorv_wqt::WqtValue::of_uint32(i == 0 ? WQT_OPSTATE_ONLINE : WQT_OPSTATE_OFFLINE)}};
    events[i].setEvent(std::move(event));
  }
  size_t n = 0;
  for (auto _ : state) callback->handleCallback(&events[n++ & 1]);
  if (resource->getResState() != ((n & 1) != 0 ? WQT_OPSTATE_ONLINE : WQT_OPSTATE_OFFLINE))
    state.SkipWithError("the state did not follow");
  callback->makeInert();
  resource->deleteSelf();
  gpTOLVA = nullptr;
}
BENCHMARK(BM_OpStateEventIntoTheModel)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
