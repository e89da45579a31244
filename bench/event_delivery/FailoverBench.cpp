// Fail-over between two consoles of one socket transport (RetryInterval 1, a sender at 1,000
// events per second): the time from the first console's kill until its first event reaches
// the second, connection-oriented and connectionless. Once the first console is back,
// connection-oriented events go to it again at the next put.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "bench/event_delivery/ConsoleBench.h"

namespace {

using namespace std::chrono;

void failover(benchmark::State &state, const std::string &mode) {
  for (auto _ : state) {
    auto a = benchConsole("a"), b = benchConsole("b");
    if (!a || !b) return state.SkipWithError("no consoles");
    mok_handle *handle = socketSender("failover", {a->port(), b->port()},
                                      "BufferEvents=NO\nRetryInterval=1\n" + mode);
    if (!handle) return state.SkipWithError("no handle");
    std::atomic<bool> stop{false};
    std::thread sender([&] {
      const auto start = steady_clock::now();
      for (long n = 0; !stop; ++n) {
        std::this_thread::sleep_until(start + milliseconds(n));
        std::string event = "Failover;n=" + std::to_string(n);
        mok_put_event(handle, event.data());
      }
    });
    LineCounter atA(a->outputPath()), atB(b->outputPath());
    while (atA.count() < 200) std::this_thread::sleep_for(milliseconds(1));
    const auto killed = steady_clock::now();
    a->kill();
    while (atB.count() == 0) std::this_thread::sleep_for(microseconds(200));
    state.SetIterationTime(duration<double>(steady_clock::now() - killed).count());
    bool back = a->start();
    const size_t atReturn = a->lines().size();
    LineCounter again(a->outputPath());
    const auto deadline = steady_clock::now() + seconds(5);
    while (back && again.count() <= atReturn && steady_clock::now() < deadline) std::this_thread::sleep_for(milliseconds(1));
    stop = true;
    sender.join();
    mok_destroy_handle(handle);
    state.counters["returned_to_first"] = back && again.count() > atReturn;
    a->stop();
    b->stop();
  }
}

void BM_FailoverConnectionOriented(benchmark::State &state) { failover(state, "ConnectionMode=CO\n"); }
BENCHMARK(BM_FailoverConnectionOriented)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FailoverConnectionless(benchmark::State &state) { failover(state, ""); }
BENCHMARK(BM_FailoverConnectionless)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
