// Work through the engine queue thread as the master runs it: the bridge from the daemon's
// factory, the policy's engine file loaded by the first start, groups of three fixed
// resources on three nodes. One state report from its enqueue (Resource::setState on an idle
// queue) to the end of its batch with the orders handled; and a burst of 1,000 reports,
// with the batches (engine sequences) it took, with the daemon's trace of the bridge off and on.
#include <benchmark/benchmark.h>

#include <pthread.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "bench/bridge/BenchModel.h"
#include "daemon/core/EngineBridgeStart.h"
#include "daemon/engineq/KARVQ.h"
#include "daemon/model/ResWork.h"
#include "platform/base/CTraceManager.h"

namespace {

class QueueWorld {
 public:
  explicit QueueWorld(int groups) : model(groups) {
    deck = std::filesystem::temp_directory_path() / ("queue-bench-" + std::to_string(::getpid()) + ".DVS");
    const std::vector<unsigned char> file = BenchModel::policy();
    std::ofstream(deck, std::ios::binary).write(reinterpret_cast<const char *>(file.data()),
                                                 static_cast<std::streamsize>(file.size()));
    model.central.setLogicDeck(deck.c_str());
    for (Node *n : model.nodes) n->NodeState = NODE_UP;
    gpKARVQ = &queue;
    server = std::thread([this] { queue.serve(makeEngineBridge(model.central, nullptr)); });
    while (!queue.enabled()) std::this_thread::yield();
    auto *start = new ResWork(&model.central, START_KARV);
    start->parm.b = true;
    queue.enqueue(start, false);
    for (Node *n : model.nodes) queue.enqueue(new ResWork(n, REPORT_STATE), false);
    started = waitForItems(0, 1 + model.nodes.size());
  }
  ~QueueWorld() {
    queue.stopQueue();
    server.join();
    gpKARVQ = nullptr;
    std::filesystem::remove(deck);
  }
  // Until the queue thread has finished `count` items more than `before` (false after 300 s,
  // a bound that leaves room for runs under an instruction counter). The wait sleeps, so
  // that the elapsed time is the queue thread's and no spinning thread competes with it for
  // a processor.
  bool waitForItems(uint64_t before, uint64_t count) {
    return queue.awaitServed(before + count, std::chrono::seconds(300));
  }
  // The CPU time the queue thread has used (ms): unlike the elapsed time, it does not grow
  // while the thread waits for a processor on a busy machine.
  double queueCpuMs() {
    clockid_t clock;
    timespec used{};
    if (pthread_getcpuclockid(server.native_handle(), &clock) != 0 || clock_gettime(clock, &used) != 0) return 0;
    return static_cast<double>(used.tv_sec) * 1e3 + static_cast<double>(used.tv_nsec) / 1e6;
  }
  BenchModel model;
  std::filesystem::path deck;
  KARVQ queue{[this] { return model.central.getLogicDeckLoaded(); }};
  std::thread server;
  bool started = false;
};

void BM_ReportLatency(benchmark::State &state) {
  QueueWorld world(static_cast<int>(state.range(0)));
  if (!world.started) state.SkipWithError("the engine did not start");
  bool online = false;
  for (auto _ : state) {
    online = !online;
    const uint64_t before = world.queue.served().items;
    world.model.members.front()->setState(online ? WQT_OPSTATE_ONLINE : WQT_OPSTATE_OFFLINE);
    if (!world.waitForItems(before, 1)) {
      state.SkipWithError("the state change's report did not run");
      break;
    }
  }
  state.counters["groups"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_ReportLatency)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The daemon's trace levels for the bridge's lines ("_QWM" Info 1, as VEK.Ombreld starts),
// written to a trace file of its own while the case runs; off again afterwards.
class DaemonTrace {
 public:
  DaemonTrace() {
    file = std::filesystem::temp_directory_path() / ("queue-bench-" + std::to_string(::getpid()) + ".trace");
    dorv_base::CTraceManager::setFileName(file.c_str());
    dorv_base::CTraceManager::setFileSize(64u << 20);
    dorv_base::CTraceManager::setLevels("_QWM:Info=1");
  }
  ~DaemonTrace() {
    dorv_base::CTraceManager::setLevels("_QWM:Info=0");
    std::error_code ignored;
    for (const auto &entry : std::filesystem::directory_iterator(file.parent_path(), ignored))
      if (entry.path().filename().string().rfind(file.filename().string(), 0) == 0)
        std::filesystem::remove(entry.path(), ignored);
  }

 private:
  std::filesystem::path file;
};

// Argument 1: with the daemon's trace of the bridge's lines on.
void BM_ReportBurst(benchmark::State &state) {
  constexpr size_t BURST = 1000;
  std::optional<DaemonTrace> trace;
  if (state.range(0) != 0) trace.emplace();
  QueueWorld world(1000);
  if (!world.started) state.SkipWithError("the engine did not start");
  bool online = false;
  uint64_t batches = 0, bursts = 0;
  std::chrono::steady_clock::duration queueing{};
  double engineMs = 0;
  for (auto _ : state) {
    online = !online;
    const KARVQ::Served before = world.queue.served();
    const double cpuBefore = world.queueCpuMs();
    const auto begin = std::chrono::steady_clock::now();
    for (size_t i = 0; i < BURST; ++i)
      world.model.members[i]->setState(online ? WQT_OPSTATE_ONLINE : WQT_OPSTATE_OFFLINE);
    queueing += std::chrono::steady_clock::now() - begin;
    if (!world.waitForItems(before.items, BURST)) {
      state.SkipWithError("a state change's report did not run");
      break;
    }
    batches += world.queue.served().batches - before.batches;
    engineMs += world.queueCpuMs() - cpuBefore;
    ++bursts;
  }
  if (bursts == 0) return;
  state.counters["batches_per_burst"] = static_cast<double>(batches) / static_cast<double>(bursts);
  // The part of a burst spent by the producer queueing the reports.
  state.counters["queueing_ms"] =
      std::chrono::duration<double, std::milli>(queueing).count() / static_cast<double>(bursts);
  // The queue thread's processor time for a burst.
  state.counters["queue_cpu_ms"] = engineMs / static_cast<double>(bursts);
}
BENCHMARK(BM_ReportBurst)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
