// Requests on a group: the master applying alternating starts and stops (with the engine's
// work copies), and a submission's round trip through the peer protocol over in-process
// group services with a second member that approves: propose, approve, apply, wake. The
// round trip reports its median.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "daemon/core/testing/ModelTeardown.h"
#include "daemon/engineq/KARVQ.h"
#include "daemon/model/RequestMessage.h"
#include "daemon/peer/testing/PeerDaemon.h"
#include "platform/rmf/RMValues.h"

namespace {

RG *makeGroup(TOLVA &central, uint32_t serial) {
  zv_resource_handle_t h{};
  cu_make_rsrc_hndl_1(0x10, 0, 0, serial, &h);
  RG *made = nullptr;
  cu_error_t *error = ModelBuilder(central.modelHost())
                          .createRGObj(&h, nullptr, "bench", 1, 0, WQT_OPSTATE_OFFLINE, nullptr, made, nullptr, nullptr,
                                       nullptr, false);
  if (error != nullptr) cu_rel_error_1(error);
  return made;
}

void BM_ModifyRequestStartsAndStops(benchmark::State &state) {
  gActiveTOLVA_VN = 0x01020007;
  TOLVA central;
  gpTOLVA = &central;
  KARVQ queue;  // not started: each work item and its list are freed as they are queued
  gpKARVQ = &queue;
  central.role().setMaster(true);
  RG *group = makeGroup(central, 1);
  std::vector<char> bodies[2];
  for (uint32_t action : {REQUEST_START, REQUEST_STOP}) {
    RequestMessage m;
    m.handle = *group->getRsrcHndl();
    m.action = action;
    m.source = "Operator";
    m.userID = "operator";
    bodies[action] = writeRequestBody(m, true, REQUEST_SPARE_WITH_USER);
  }
  size_t i = 0;
  for (auto _ : state) {
    const std::vector<char> &b = bodies[i++ & 1];
    group->modifyRequest(b.data(), static_cast<unsigned>(b.size()), true);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  undefineModel(central, nullptr);
  gpKARVQ = nullptr;
  gpTOLVA = nullptr;
}
BENCHMARK(BM_ModifyRequestStartsAndStops);

void BM_SendRequestRoundTrip(benchmark::State &state) {
  using namespace dorv_gscl_V1;
  dorv_registry_test::TempFolder folder;
  dorv_gs::LocalGroupServices services;
  peer_test::Daemon a(services, folder.file("a.db"));
  a.tolva.setProtocol(&a.protocol);
  a.host.forwardRequests = true;
  a.protocol.Join();
  a.dispatch(2);
  a.host.runWork();
  peer_test::Peer b(services, 2);
  b.member->joinGroup();
  a.dispatch();
  b.dispatch(2);
  a.dispatch();
  RG *group = makeGroup(a.tolva, 2);

  // The group-services side runs on its own thread, one protocol after another.
  std::atomic<bool> running{true};
  std::thread dispatcher([&] {
    while (running.load()) {
      a.dispatch();
      b.dispatch(2);
      a.dispatch();
    }
  });
  auto submit = [group](uint32_t action) {
    using namespace dorv_rmf2v;
    zv_structured_data_t *in = RMMakeSdImm(3, {RMImmU32(0), RMImmU32(action), RMImmText("Operator")});
    void *packet = nullptr;
    uint32_t len = 0;
    cu_error_t *error = nullptr;
    std::string mesg;
    const bool ok = group->sendRequest(in, packet, len, true, error, mesg);
    cu_free_sd_1(in);
    std::free(packet);
    if (error != nullptr) cu_rel_error_1(error);
    return ok;
  };
  std::vector<double> times;
  uint32_t action = REQUEST_START;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    if (!submit(action)) state.SkipWithError("a submission failed");
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
    action = action == REQUEST_START ? REQUEST_STOP : REQUEST_START;
  }
  running = false;
  submit(action);  // the dispatcher's last round
  dispatcher.join();
  std::sort(times.begin(), times.end());
  if (!times.empty()) state.counters["median_ms"] = times[times.size() / 2];
  undefineModel(a.tolva, nullptr);
}
BENCHMARK(BM_SendRequestRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
