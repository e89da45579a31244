// Node networks through the library, as dorvd makes them: the networks of a 64-node cluster
// (namespaces, veth pairs on the segment's bridge, addresses, links raised) made, dropped
// whole, and stopped node by node; and one node's network made again after a kill. Needs
// the right to make network namespaces (root); skipped otherwise.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "platform/hubnet/ClusterNetworks.h"
#include "platform/hubnet/testing/PrivateNetwork.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint16_t NODES = 64;

const std::optional<std::string> kUnavailable = dorv_net_test::nodeNetworksUnavailable();

std::unique_ptr<dorv_net::ClusterNetworks> makeCluster() {
  auto networks = std::make_unique<dorv_net::ClusterNetworks>(
      std::vector<dorv_net::Ipv4Block>{dorv_net::parseIpv4Block("198.18.0.0/15")});
  for (uint16_t n = 1; n <= NODES; ++n) networks->startNode(n);
  return networks;
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void BM_MakeNetworksOf64Nodes(benchmark::State &state) {
  if (kUnavailable) return state.SkipWithError(kUnavailable->c_str());
  for (auto _ : state) {
    const auto start = Clock::now();
    auto networks = makeCluster();
    state.SetIterationTime(secondsSince(start));
  }
}
BENCHMARK(BM_MakeNetworksOf64Nodes)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Every namespace dropped at once; the kernel takes their links in one batch.
void BM_DropNetworksOf64Nodes(benchmark::State &state) {
  if (kUnavailable) return state.SkipWithError(kUnavailable->c_str());
  for (auto _ : state) {
    auto networks = makeCluster();
    const auto start = Clock::now();
    networks.reset();
    state.SetIterationTime(secondsSince(start));
  }
}
BENCHMARK(BM_DropNetworksOf64Nodes)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// As dorvd stops nodes: each node's links deleted before its namespace goes.
void BM_StopNetworksOf64NodesOneByOne(benchmark::State &state) {
  if (kUnavailable) return state.SkipWithError(kUnavailable->c_str());
  for (auto _ : state) {
    auto networks = makeCluster();
    const auto start = Clock::now();
    for (uint16_t n = 1; n <= NODES; ++n) networks->stopNode(n);
    state.SetIterationTime(secondsSince(start));
  }
}
BENCHMARK(BM_StopNetworksOf64NodesOneByOne)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// A node killed and started again on a cluster of 64: its links deleted, its namespace
// dropped, and its network made anew.
void BM_RemakeOneNodeAfterAKill(benchmark::State &state) {
  if (kUnavailable) return state.SkipWithError(kUnavailable->c_str());
  auto networks = makeCluster();
  std::vector<double> millis;
  for (auto _ : state) {
    const auto start = Clock::now();
    networks->stopNode(7);
    networks->startNode(7);
    const double took = secondsSince(start);
    state.SetIterationTime(took);
    millis.push_back(took * 1e3);
  }
  std::sort(millis.begin(), millis.end());
  state.counters["median_ms"] = millis[millis.size() / 2];
}
BENCHMARK(BM_RemakeOneNodeAfterAKill)->UseManualTime()->Iterations(25)->Unit(benchmark::kMillisecond);

}  // namespace
