// The event cache: appending and syncing events into a file cache, and the send thread
// draining a full cache to a file transport, in packets and one event at a time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "bench/event_delivery/BenchNode.h"
#include "event_delivery/cache/EventCache.h"
#include "event_delivery/lib/ClientInterface.h"

namespace {

constexpr int CACHE_SIZE = 16 << 20;
const std::string EVENT = std::string(250, 'e') + ";END\n\x01";  // 256 bytes

void BM_AppendAndSync(benchmark::State &state) {
  benchNode();
  std::filesystem::remove(benchNode().at("/var/cache/append"));
  event_cache cache;
  cache.pCC = nullptr;
  cache_constructor(&cache);
  if (!cache_open_file(&cache, "/var/cache/append", CACHE_SIZE, 1)) state.SkipWithError("cache did not open");
  for (auto _ : state) {
    cache_append_event_l(&cache, EVENT.data(), static_cast<int>(EVENT.size()));
    cache_sync(&cache, 0);
  }
  cache_destructor(&cache);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(EVENT.size()));
}
BENCHMARK(BM_AppendAndSync);

// Fills the cache file, then times a handle's send thread from its first delivery until the
// cache is empty (the handle's creation and destruction wait for the thread on their own).
void BM_DrainFullCache(benchmark::State &state) {
  const int packet = static_cast<int>(state.range(0));
  BenchNode &node = benchNode();
  node.write("/etc/drain.conf", "TransportList=t\ntType=FILE\ntChannels=c\ncFileName=/var/out/drained\n"
                                "BufEvtPath=/var/cache/drain\nBufEvtMaxSize=16384\nEventMaxSize=0\nMaxPacketSize=" +
                                    std::to_string(packet) + "\n");
  std::filesystem::create_directories(node.at("/var/out"));
  int64_t events = 0;
  for (auto _ : state) {
    std::filesystem::remove(node.at("/var/cache/drain"));
    event_cache cache;
    cache.pCC = nullptr;
    cache_constructor(&cache);
    cache_open_file(&cache, "/var/cache/drain", CACHE_SIZE, 1);
    int64_t filled = 0;
    while (cache_free_space(&cache) > 2 * static_cast<int>(EVENT.size())) {
      cache_append_event_l(&cache, EVENT.data(), static_cast<int>(EVENT.size()));
      cache_sync(&cache, 0);
      ++filled;
    }
    cache_destructor(&cache);
    const std::string out = node.at("/var/out/drained");
    std::filesystem::remove(out);
    mok_handle *handle = nullptr;
    std::thread create([&] { handle = mok_create_handle_c("/etc/drain.conf", nullptr, 0, 0, 2, 0); });
    auto size = [&] { return std::filesystem::exists(out) ? std::filesystem::file_size(out) : 0; };
    while (!size()) std::this_thread::yield();
    auto started = std::chrono::steady_clock::now();
    const uint64_t total = static_cast<uint64_t>(filled) * EVENT.size();
    while (size() < total) std::this_thread::sleep_for(std::chrono::microseconds(100));
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    create.join();
    mok_destroy_handle(handle);
    events += filled;
  }
  state.SetItemsProcessed(events);
  state.SetBytesProcessed(events * static_cast<int64_t>(EVENT.size()));
}
BENCHMARK(BM_DrainFullCache)->Arg(65536)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
