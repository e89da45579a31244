// State correlation: mok_put_event on a correlating handle, through the tests' correlator in
// the Java virtual machine and back through its native method to a file transport.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/event_delivery/BenchNode.h"
#include "event_delivery/lib/ClientInterface.h"

namespace {

void BM_PutThroughTheCorrelator(benchmark::State &state) {
  BenchNode &node = benchNode();
  setenv("LD_LIBRARY_PATH", ED_BENCH_JVM_DIR, 1);
  setenv("CLASSPATH", ED_BENCH_CORRELATOR, 1);
  std::filesystem::create_directories(node.at("/var/out"));
  node.write("/etc/correlate.conf", "TransportList=t\ntType=FILE\ntChannels=c\ncFileName=/var/out/correlated\n"
                                    "BufferEvents=NO\nUseStateCorrelation=YES\n");
  mok_handle *handle = mok_create_handle_c("/etc/correlate.conf", nullptr, 0, 0, 2, 0);
  if (!handle) return state.SkipWithError("no correlating handle");
  std::string event = "Status;origin=node1;severity=WARNING;msg='disk nearly full'";
  for (auto _ : state) benchmark::DoNotOptimize(mok_put_event(handle, event.data()));
  mok_destroy_handle(handle);
  std::filesystem::remove(node.at("/var/out/correlated"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PutThroughTheCorrelator);

}  // namespace
