// The relationship class at configuration size on a lone master, through its class control
// point: the start-up reading of 2,000 relationships (a start-after chain and depends-on
// fans over 1,000 managed resources), and a define into a source that already has 200
// relationships (its duplicate, conflict and circle checks, the replicated row and the
// model object), with its median.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "daemon/core/testing/RelationshipClassWorld.h"

namespace {

using core_test::RelationshipClassWorld;

constexpr uint32_t MEMBERS = 1000, RELATIONSHIPS = 2000, BUSY = 200;

void BM_RelationshipStartUpLoad(benchmark::State &state) {
  RelationshipClassWorld world(MEMBERS);
  zv_resource_handle_t handle{};
  uint32_t defined = 0;
  // Each member starts after the next; ten hubs depend on the hundred members after them.
  for (uint32_t i = 1; i < MEMBERS; ++i) defined += world.define(i, i + 1, STARTAFTER, handle) ? 1 : 0;
  for (uint32_t hub = 1; defined < RELATIONSHIPS && hub < MEMBERS; hub += 100)
    for (uint32_t t = hub + 1; defined < RELATIONSHIPS && t <= std::min(hub + 101, MEMBERS); ++t)
      defined += world.define(hub, t, DEPENDSON, handle) ? 1 : 0;
  if (defined != RELATIONSHIPS) state.SkipWithError("not every relationship was defined");
  for (auto _ : state) {
    state.PauseTiming();
    world.forgetModel();
    state.ResumeTiming();
    world.loadAtStart();
  }
  if (world.central.getCount(LISTMGDREL) != static_cast<int>(RELATIONSHIPS)) state.SkipWithError("rows not loaded");
  state.counters["relationships"] = RELATIONSHIPS;
}
BENCHMARK(BM_RelationshipStartUpLoad)->Unit(benchmark::kMillisecond);

void BM_RelationshipDefineIntoBusySource(benchmark::State &state) {
  RelationshipClassWorld world(BUSY + 2);
  zv_resource_handle_t handle{};
  for (uint32_t t = 2; t < BUSY + 2; ++t)
    if (!world.define(1, t, STARTAFTER, handle)) state.SkipWithError("a busy source's relationship was refused");
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const bool made = world.define(1, BUSY + 2, DEPENDSON, handle);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count() / 1000);
    ms.push_back(took.count());
    if (!made || !world.undefine(handle)) state.SkipWithError("the define or its undefine failed");
  }
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms.empty() ? 0 : ms[ms.size() / 2];
  state.counters["relationships"] = BUSY;
}
BENCHMARK(BM_RelationshipDefineIntoBusySource)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
