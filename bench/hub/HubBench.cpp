// Group services through dorvd: round trip of a two-phase protocol among 3 and 16
// members, node kill to failure-leave notification, and 2 KB provider message throughput.
// Members are client connections of this process, one per node.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "bench/hub/BenchCluster.h"
#include "platform/gs/GsTypes.h"
#include "platform/hubclient/HubProtocol.h"

namespace hub_bench {
namespace {

using Clock = std::chrono::steady_clock;

struct Group {
  BenchCluster cluster;
  std::vector<std::unique_ptr<BenchMember>> members;

  explicit Group(unsigned nodes) : cluster(nodes) {
    for (unsigned i = 1; i <= nodes; ++i) join(i);
    if (!members.front()->waitMembers(nodes)) throw std::runtime_error("members did not join");
  }
  void join(unsigned node) {
    auto m = std::make_unique<BenchMember>(cluster.socketPath(), "node" + std::to_string(node), static_cast<uint16_t>(node));
    if (members.size() < node) members.resize(node);
    members[node - 1] = std::move(m);
  }
};

void reportMedian(benchmark::State &state, std::vector<double> &micros) {
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

void BM_TwoPhaseProtocol(benchmark::State &state) {
  Group group(static_cast<unsigned>(state.range(0)));
  BenchMember &proposer = *group.members.front();
  std::vector<double> micros;
  for (auto _ : state) {
    auto start = Clock::now();
    if (proposer.send("2phase", false) != dorv_gscl_V1::HA_GS_OK || !proposer.waitApprovals(1)) {
      state.SkipWithError("protocol failed");
      break;
    }
    std::chrono::duration<double> took = Clock::now() - start;
    state.SetIterationTime(took.count());
    micros.push_back(took.count() * 1e6);
  }
  reportMedian(state, micros);
}
BENCHMARK(BM_TwoPhaseProtocol)->Arg(3)->Arg(16)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_KillToFailureLeave(benchmark::State &state) {
  Group group(3);
  BenchMember &survivor = *group.members.front();
  std::vector<double> micros;
  for (auto _ : state) {
    auto start = Clock::now();
    group.cluster.control(dorv_hub::CONTROL_NODE_KILL, "node3");
    if (!survivor.waitFailureLeave()) {
      state.SkipWithError("no failure leave");
      break;
    }
    std::chrono::duration<double> took = Clock::now() - start;
    state.SetIterationTime(took.count());
    micros.push_back(took.count() * 1e6);
    // Bring the node and its member back for the next round.
    group.members[2].reset();
    group.cluster.control(dorv_hub::CONTROL_NODE_START, "node3");
    group.join(3);
    if (!survivor.waitMembers(3)) {
      state.SkipWithError("member did not rejoin");
      break;
    }
  }
  reportMedian(state, micros);
}
BENCHMARK(BM_KillToFailureLeave)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(30);

// Each member proposes from SENDERS threads of its own, so that requests overlap and the
// measure is dorvd's rate rather than one request's round trip.
void BM_ProviderMessages2K(benchmark::State &state) {
  Group group(3);
  const std::string message(2048, 'm');
  constexpr size_t SENDERS = 4;      // threads per member
  constexpr size_t PER_ROUND = 100;  // messages per thread and iteration
  size_t sent = 0;
  for (auto _ : state) {
    std::vector<std::thread> senders;
    std::atomic<bool> refused{false};
    for (auto &m : group.members)
      for (size_t s = 0; s < SENDERS; ++s)
        senders.emplace_back([&, member = m.get()] {
          for (size_t i = 0; i < PER_ROUND; ++i)
            if (member->send(message, true) != dorv_gscl_V1::HA_GS_OK) refused = true;
        });
    for (auto &t : senders) t.join();
    size_t round = PER_ROUND * SENDERS * group.members.size();
    sent += round;
    // Every member receives every message before the round ends.
    for (auto &m : group.members)
      if (!m->waitApprovals(round, std::chrono::seconds(60))) refused = true;
    if (refused) {
      state.SkipWithError("messages refused or lost");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(sent));
  state.SetBytesProcessed(static_cast<int64_t>(sent * message.size()));
}
BENCHMARK(BM_ProviderMessages2K)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace hub_bench
