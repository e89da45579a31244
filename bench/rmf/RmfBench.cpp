// Requests per second through the framework to the sample resource manager: defines and
// attribute reads on the command threads, one client at a time and four at once, and
// the byte form of a request as it travels through dorvd.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <thread>

#include "platform/rmf/RMRequestCodec.h"
#include "platform/rmf/testing/SampleClass.h"

namespace {

using namespace rmf_test;

std::string benchFile(const char *name) {
  return (std::filesystem::temp_directory_path() / (std::string("rmf_bench_") + name + ".db")).string();
}

// Each define waits for its reply before the next is sent, so this measures one client's round
// trip. A database left by an earlier run is removed first, and the counter gives each resource a
// name of its own.
void BM_DefineRequests(benchmark::State &state) {
  std::string file = benchFile("define");
  std::filesystem::remove(file);
  SampleRmcp rmcp(1, file);
  rmcp.start();
  int n = 0;
  for (auto _ : state) {
    std::string name = "r" + std::to_string(n++);
    auto collector = std::make_shared<RMReplyCollector>();
    rmcp.submit(defineRequest(name.c_str()), collector);
    collector->waitComplete();
  }
  state.SetItemsProcessed(state.iterations());
  std::filesystem::remove(file);
}
// Real time, because the client thread waits while the command threads work; its own CPU time
// would leave their share out.
BENCHMARK(BM_DefineRequests)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Thread 0 alone creates and destroys the shared manager. The others use it without a lock because
// the library holds all threads at the start of the loop until each has arrived, and again at its
// end: setup precedes the first request and teardown follows the last.
void BM_QueryRequests(benchmark::State &state) {
  static std::unique_ptr<SampleRmcp> shared;
  static zv_resource_handle_t handle;
  if (state.thread_index() == 0) {
    std::filesystem::remove(benchFile("query"));
    shared = std::make_unique<SampleRmcp>(1, benchFile("query"));
    shared->start();
    auto defined = std::make_shared<RMReplyCollector>();
    shared->submit(defineRequest("queried", 3), defined);
    defined->waitComplete();
    handle = defined->answers().at(0).handle;
  }
  for (auto _ : state) {
    RMRequest r = resourceRequest(RMRequestKind::GetAttributeValues, handle);
    r.ids = {kName, kSize};
    auto collector = std::make_shared<RMReplyCollector>();
    shared->submit(std::move(r), collector);
    collector->waitComplete();
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    shared.reset();
    std::filesystem::remove(benchFile("query"));
  }
}
BENCHMARK(BM_QueryRequests)->Unit(benchmark::kMicrosecond)->UseRealTime()->Threads(1)->Threads(4);

void BM_RequestCodec(benchmark::State &state) {
  RMRequest r = defineRequest("a-resource-name", 17);
  r.ids = {1, 2, 3};
  for (auto _ : state) {
    // One iteration is a full round trip, encoding and decoding together, with no manager running.
    RMRequest back = RMDecodeRequest(RMEncodeRequest(r));
    benchmark::DoNotOptimize(back.values.count());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RequestCodec);

}  // namespace
