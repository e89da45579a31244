// extpublisher as a whole process: a writer on its standard input, its bounded queue, a send
// handle with a 16 MiB cache file over a connection-oriented socket transport, and the test
// console. Throughput over 1,000,000 events of about 300 bytes; the latency from the write to
// the console's receipt at 1,000 events per second (99th percentile); the resident memory
// with the console down for a whole run; the time from exec to the first event delivered.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/event_delivery/ConsoleBench.h"
#include "event/plugins/mok/testing/ExtPublisherProcess.h"

namespace {

using namespace std::chrono;
using event_testing::ExtPublisherProcess;

// About 300 bytes once normalised.
std::string record(size_t n) {
  std::string text = "Bench;n=" + std::to_string(n) + ";pad=";
  text.resize(294, 'x');
  return text + '\x01';
}

// Records in blocks of about 64 KiB.
std::string block(size_t first, size_t count) {
  std::string bytes;
  for (size_t n = first; n < first + count; ++n) bytes += record(n);
  return bytes;
}

// With `cached`, the handle sends through a 16 MiB cache file, whose send thread rests
// 100 ms once it found the cache empty twice; without, each put sends at once.
std::unique_ptr<ExtPublisherProcess> publisher(const std::string &name, unsigned short port, int flushWait = 0,
                                               bool cached = true) {
  std::filesystem::remove(benchNode().at("/var/cache/" + name));
  const std::string cache = cached ? "BufferEvents=YES\nBufEvtPath=/var/cache/" + name + "\nBufEvtMaxSize=16384\n"
                                   : "BufferEvents=NO\n";
  benchNode().write("/etc/" + name + ".conf",
                    "TransportList=t\ntType=SOCKET\ntChannels=c\ncServerLocation=127.0.0.1\ncPort=" +
                        std::to_string(port) + "\ncPortMapper=NO\nConnectionMode=CO\nRetryInterval=1\n" + cache +
                        "ExitFlushWait=" + std::to_string(flushWait) + "\n");
  std::filesystem::create_directories(benchNode().at("/var/out"));
  return std::make_unique<ExtPublisherProcess>(EXTPUBLISHER, std::vector<std::string>{"/etc/" + name + ".conf", name},
                                               benchNode().at("/var/out"));
}

void writeAll(ExtPublisherProcess &process, size_t count) {
  constexpr size_t kPerBlock = 216;
  for (size_t n = 0; n < count; n += kPerBlock) process.write(block(n, std::min(kPerBlock, count - n)));
}

// Timed from the first write until the process has ended, its cache drained (ExitFlushWait
// bounds that). Events the full cache ring dropped, when the writer outran the console, are
// counted apart.
void BM_WholeChain(benchmark::State &state) {
  const size_t count = static_cast<size_t>(state.range(0));
  auto console = benchConsole("chain");
  if (!console) return state.SkipWithError("no console");
  size_t delivered = 0;
  for (auto _ : state) {
    auto process = publisher("chain", console->port(), 120);
    LineCounter lines(console->outputPath());
    const size_t before = lines.count();
    const auto start = steady_clock::now();
    writeAll(*process, count);
    process->closeInput();
    process->wait(seconds(300));
    state.SetIterationTime(duration<double>(steady_clock::now() - start).count());
    delivered += lines.count() - before;
  }
  console->stop();
  state.counters["dropped"] = static_cast<double>(static_cast<size_t>(state.iterations()) * count - delivered);
  state.SetItemsProcessed(static_cast<int64_t>(delivered));
}
BENCHMARK(BM_WholeChain)->Arg(1000000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LatencyAt1000PerSecond(benchmark::State &state) {
  const size_t count = static_cast<size_t>(state.range(0));
  auto console = benchConsole("latency");
  if (!console) return state.SkipWithError("no console");
  for (auto _ : state) {
    auto process = publisher("latency", console->port(), 0, state.range(1) != 0);
    LineCounter lines(console->outputPath());
    // The latency of a running publisher: its start-up is measured on its own, below.
    const size_t started = lines.count();
    process->write(record(count));
    while (lines.count() == started) std::this_thread::sleep_for(microseconds(100));
    const size_t before = lines.count();
    std::vector<steady_clock::time_point> written(count), received(count);
    std::thread watcher([&] {
      for (size_t seen = 0; seen < count;) {
        const size_t now = std::min(lines.count() - before, count);
        const auto at = steady_clock::now();
        for (; seen < now; ++seen) received[seen] = at;
        std::this_thread::sleep_for(microseconds(100));
      }
    });
    const auto start = steady_clock::now();
    for (size_t n = 0; n < count; ++n) {
      std::this_thread::sleep_until(start + milliseconds(n));
      written[n] = steady_clock::now();
      process->write(record(n));
    }
    watcher.join();
    std::vector<double> latencies;
    for (size_t n = 0; n < count; ++n) latencies.push_back(duration<double, std::milli>(received[n] - written[n]).count());
    std::sort(latencies.begin(), latencies.end());
    state.counters["p99_ms"] = latencies[latencies.size() * 99 / 100];
    state.counters["p50_ms"] = latencies[latencies.size() / 2];
    process->closeInput();
    process->wait();
  }
  console->stop();
}
BENCHMARK(BM_LatencyAt1000PerSecond)
    ->ArgsProduct({{5000}, {1, 0}})
    ->ArgNames({"events", "cached"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The peak resident memory of a process, in MiB.
double peakMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return -1;
}

void BM_MemoryWithTheConsoleDown(benchmark::State &state) {
  const size_t count = static_cast<size_t>(state.range(0));
  auto console = benchConsole("down");
  if (!console) return state.SkipWithError("no console");
  const unsigned short port = console->port();
  console->stop();
  for (auto _ : state) {
    auto process = publisher("down", port);
    writeAll(*process, count);
    state.counters["peak_rss_MiB"] = peakMiB(process->pid());
    process->closeInput();
    process->wait();
  }
}
BENCHMARK(BM_MemoryWithTheConsoleDown)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StartUpToFirstEvent(benchmark::State &state) {
  auto console = benchConsole("start");
  if (!console) return state.SkipWithError("no console");
  LineCounter lines(console->outputPath());
  for (auto _ : state) {
    const size_t before = lines.count();
    const auto start = steady_clock::now();
    auto process = publisher("start", console->port(), 0, state.range(0) != 0);
    process->write(record(0));
    while (lines.count() < before + 1) std::this_thread::sleep_for(microseconds(100));
    state.SetIterationTime(duration<double>(steady_clock::now() - start).count());
    process->closeInput();
    process->wait();
  }
  console->stop();
}
BENCHMARK(BM_StartUpToFirstEvent)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("cached")
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
