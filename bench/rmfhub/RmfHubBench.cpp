// Requests per second through dorvd to the test resource manager of the cluster scenarios
// on a three-node cluster: defines on the master node, defines on another node that the
// class redirects to the master, and attribute reads; one client, and several at once on
// connections of their own.
#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <stdexcept>

#include "bench/rmfhub/ManagedCluster.h"
#include "platform/rmf/RMHubRequester.h"
#include "platform/rmf/testing/SampleClass.h"

namespace {

using namespace dorv_rmf2v;

// One cluster for every benchmark of the program; each client thread has its connection.
rmfhub_bench::ManagedCluster &cluster() {
  static rmfhub_bench::ManagedCluster shared;
  return shared;
}

bool answered(const std::vector<RMAnswer> &answers) { return answers.size() == 1 && answers[0].errorId() == 0; }

void defineRequests(benchmark::State &state, const char *node) {
  std::unique_ptr<dorv_hub::HubClient> hub = cluster().connect("bench" + std::to_string(state.thread_index()));
  RMHubRequester requester(*hub);
  int n = 0;
  std::string prefix = std::string(node) + "_" + std::to_string(state.thread_index()) + "_";
  for (auto _ : state) {
    std::string name = prefix + std::to_string(n++);
    if (!answered(requester.send(node, rmf_test::defineRequest(name.c_str())))) {
      state.SkipWithError("define failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_DefineOnMaster(benchmark::State &state) { defineRequests(state, "node1"); }
BENCHMARK(BM_DefineOnMaster)->Unit(benchmark::kMicrosecond)->UseRealTime()->Threads(1)->Threads(4);

void BM_DefineRedirected(benchmark::State &state) { defineRequests(state, "node2"); }
BENCHMARK(BM_DefineRedirected)->Unit(benchmark::kMicrosecond)->UseRealTime()->Threads(1)->Threads(4);

void BM_QueryAttributes(benchmark::State &state) {
  static std::mutex mutex;
  static zv_resource_handle_t handle;
  static bool defined = false;
  std::unique_ptr<dorv_hub::HubClient> hub = cluster().connect("query" + std::to_string(state.thread_index()));
  RMHubRequester requester(*hub);
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!defined) {
      std::vector<RMAnswer> a = requester.send("node1", rmf_test::defineRequest("queried", 5));
      if (!answered(a)) throw std::runtime_error("define failed");
      handle = a[0].handle;
      defined = true;
    }
  }
  RMRequest get = rmf_test::resourceRequest(RMRequestKind::GetAttributeValues, handle);
  get.ids = {rmf_test::kName, rmf_test::kSize};
  for (auto _ : state) {
    if (requester.send("node1", get).size() != 2) {
      state.SkipWithError("query failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QueryAttributes)->Unit(benchmark::kMicrosecond)->UseRealTime()->Threads(1)->Threads(4);

}  // namespace
