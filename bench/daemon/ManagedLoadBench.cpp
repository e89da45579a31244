// The start-up load of stored managed resources: 10,000 rows of VEK.App members of 1,000
// groups, each checked and registered through an in-process WQT server, loaded into the
// model on a lone master; with the process's peak memory.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "daemon/core/testing/ManagedResourceWorld.h"

namespace {

constexpr int GROUPS = 1000, MEMBERS_PER_GROUP = 10;

class LoadWorld : public managed_test::ManagedResourceWorld {
 public:
  void TestBody() override {}
  // The groups defined and the members' rows stored, as an earlier daemon left them.
  void populate() {
    std::vector<std::pair<zv_resource_handle_t, std::string>> members;
    for (int g = 0; g < GROUPS; ++g) {
      const std::string name = "rg" + std::to_string(g);
      group(name.c_str());
      for (int m = 0; m < MEMBERS_PER_GROUP; ++m)
        members.emplace_back(realApp(name + "_" + std::to_string(m)), name);
    }
    rowHandles = storeRows(members);
  }
  size_t loaded() {
    size_t count = 0;
    for (const zv_resource_handle_t &handle : rowHandles)
      if (ManagedResourceRcp *rcp = rcpOf(handle); rcp != nullptr && rcp->getpRsrc() != nullptr) ++count;
    return count;
  }
  using ManagedResourceWorld::loadAll;

  std::vector<zv_resource_handle_t> rowHandles;
};

void BM_ManagedResourceStartupLoad(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto world = std::make_unique<LoadWorld>();
    world->populate();
    state.ResumeTiming();
    world->loadAll();
    state.PauseTiming();
    state.counters["loaded"] = static_cast<double>(world->loaded());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    world.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ManagedResourceStartupLoad)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
