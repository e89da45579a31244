// Reading 10,000 stored resource groups into the model, as the start-up and the rebuild
// after a replacement do (each row verified, its group built and linked to its control
// point): the time of one whole reading.
#include <benchmark/benchmark.h>

#include "daemon/core/testing/StoredGroups.h"

namespace {

void BM_TenThousandGroupsReadIntoTheModel(benchmark::State &state) {
  constexpr uint32_t GROUPS = 10000;
  StoredGroups stored;
  if (!stored.write(GROUPS)) {
    state.SkipWithError("the rows were not written");
    return;
  }
  for (auto _ : state) {
    if (stored.load() != GROUPS) {
      state.SkipWithError("not every group was read");
      break;
    }
    state.PauseTiming();
    stored.forget();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * GROUPS);
}
BENCHMARK(BM_TenThousandGroupsReadIntoTheModel)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
