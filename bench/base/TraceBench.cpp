// Cost of trace points: one that is off must cost a few nanoseconds, since the daemons keep
// hundreds of them in their hot paths; one that is on costs a formatted line and a write.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "platform/base/CTraceManager.h"

namespace {

const dorv_base::TraceCategory kCategories[] = {{0, "Errors"}, {1, "Info"}};

dorv_base::CTraceComponent *component() {
  static dorv_base::CTraceComponent *c = [] {
    dorv_base::CTraceManager::setFileName(
        (std::filesystem::temp_directory_path() / "dorv_bench_trace" / "trace").c_str());
    dorv_base::CTraceManager::setLevels("_BEN:Errors=1,_BEN:Info=0");
    return dorv_base::CTraceManager::newComponent("_BEN", kCategories, 2);
  }();
  return c;
}

void BM_TracePointOff(benchmark::State &state) {
  dorv_base::CTraceComponent *c = component();
  int k = 0;
  for (auto _ : state) {
    c->recordData(1, 1, 305, ++k, "name");
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_TracePointOff);

void BM_TraceStringOff(benchmark::State &state) {
  dorv_base::CTraceComponent *c = component();
  for (auto _ : state) {
    c->recordString(1, 1, 1, "engine text");
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_TraceStringOff);

void BM_TracePointOn(benchmark::State &state) {
  dorv_base::CTraceComponent *c = component();
  int k = 0;
  for (auto _ : state) c->recordData(0, 1, 305, ++k, "name");
}
BENCHMARK(BM_TracePointOn);

}  // namespace
