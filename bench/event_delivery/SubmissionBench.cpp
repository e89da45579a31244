// Submission: mok_put_event without a cache to a file transport, through two filters, the
// conversion from ISO-8859-1 to UTF-8 and normalisation; and the filter decision alone.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/event_delivery/BenchNode.h"
#include "event_delivery/lib/ClientInterface.h"
#include "event_delivery/lib/Filter.h"

namespace {

// Times mok_put_event and common_filter_event_l on one shared event, whose 0xe9 byte is ISO-8859-1
// and gives the conversion something to do. Each benchmark writes its own configuration into the
// bench node, creates a handle from it, loops, and destroys the handle. The event is passed in
// place, without a copy per iteration.
std::string gEvent = "Status;origin=node\xe9 one;severity=WARNING;msg='disk nearly full'";

void BM_PutEvent(benchmark::State &state) {
  BenchNode &node = benchNode();
  std::filesystem::create_directories(node.at("/var/out"));
  // The event's class is Status, so it matches neither filter.
  node.write("/etc/put.conf", "TransportList=t\ntType=FILE\ntChannels=c\ncFileName=/var/out/put\nBufferEvents=NO\n"
                              "Filter:Class=Heartbeat\nFilter:Class=re:'^Debug';severity=re:'LOW|NONE'\n");
  mok_handle *handle = mok_create_handle_c("/etc/put.conf", nullptr, 0, 0, 2, 0);
  if (!handle) state.SkipWithError("no handle");
  for (auto _ : state) benchmark::DoNotOptimize(mok_put_event(handle, gEvent.data()));
  mok_destroy_handle(handle);
  // Removed after the handle is destroyed, so that the next run starts with an empty file.
  std::filesystem::remove(node.at("/var/out/put"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PutEvent);

void BM_FilterDecision(benchmark::State &state) {
  BenchNode &node = benchNode();
  std::string config = "BufferEvents=NO\nTransportList=t\ntType=FILE\n";
  for (int i = 0; i < 9; ++i) config += "Filter:Class=Class" + std::to_string(i) + ";severity=HIGH\n";
  // The nine filters before this one name other classes; only this last one matches, by the class
  // prefix and by "disk" in msg.
  config += "Filter:Class=re:'^Stat';msg=re:'disk'\n";
  node.write("/etc/filter.conf", config);
  mok_handle *handle = mok_create_handle_c("/etc/filter.conf", nullptr, 0, 0, 2, 0);
  if (!handle) state.SkipWithError("no handle");
  for (auto _ : state)
    benchmark::DoNotOptimize(common_filter_event_l(handle, gEvent.data(), static_cast<long>(gEvent.size()), 0));
  mok_destroy_handle(handle);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FilterDecision);

}  // namespace
