// The publisher: the engine thread's cost of publish (check, copy, enqueue) while the
// publisher thread consumes, and the publisher thread's rows per second through the agent,
// the filter and the built-in module, for vectors as the engine writes them.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "bench/publisher/AgentRun.h"
#include "bench/publisher/BenchShared.h"
#include "event/publisher/PubDVSAccess.h"
#include "event/publisher/TolvaPublisher.h"
#include "event/publisher/testing/EventVectors.h"

namespace {

// A node root of its own, and a publisher host whose trace is off, as in a daemon that does
// not trace the publisher.
struct BenchSetup {
  BenchSetup() {
    root = std::filesystem::temp_directory_path() / ("pubbench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    ::setenv("DORV_NODE_ROOT", root.c_str(), 1);
    quietPublisherHost();
  }
  ~BenchSetup() { std::filesystem::remove_all(root); }
  std::filesystem::path root;
};

BenchSetup &setup() {
  static BenchSetup instance;
  return instance;
}

// publish on the engine thread while the publisher thread drains the queue (mask 0), or
// while it is busy (it holds the first event until a mask comes), each call timed.
void BM_PublishOnTheEngineThread(benchmark::State &state) {
  setup();
  const bool busy = state.range(0) != 0;
  std::vector<unsigned char> vector = pub_testing::eventVector("Domain", statusRows(3));
  TolvaPublisher publisher(nullptr);
  if (!busy) publisher.setPublishers(0);
  std::thread consumer([&] { publisher.startPublish(); });
  publisher.publish(vector.data());  // waits until the consumer runs
  std::vector<double> nanoseconds;
  for (auto _ : state) {
    const auto began = std::chrono::steady_clock::now();
    publisher.publish(vector.data());
    nanoseconds.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - began).count());
  }
  publisher.setPublishers(0);
  publisher.stopPublish();
  consumer.join();
  std::sort(nanoseconds.begin(), nanoseconds.end());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * vector.size()));
  state.counters["vector_bytes"] = static_cast<double>(vector.size());
  state.counters["p99_ns"] = nanoseconds[nanoseconds.size() * 99 / 100];
}
BENCHMARK(BM_PublishOnTheEngineThread)->Arg(0)->Arg(1)->Iterations(50000);

// The engine thread's own part of publish: the checks and the opened copy.
void BM_OpenACopy(benchmark::State &state) {
  setup();
  std::vector<unsigned char> vector = pub_testing::eventVector("Domain", statusRows(3));
  for (auto _ : state) {
    PubDVSAccess access;
    benchmark::DoNotOptimize(access.createDVSAccess(vector.data()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * vector.size()));
}
BENCHMARK(BM_OpenACopy);

// Vectors of 100 rows through the agent, the filter and the built-in module (mask 3), which
// writes each row to its log file.
void BM_RowsThroughTheAgent(benchmark::State &state) {
  setup();
  runAgent(state, pub_testing::eventVector("Domain", statusRows(100)), 3, 100);
}
BENCHMARK(BM_RowsThroughTheAgent);

}  // namespace
