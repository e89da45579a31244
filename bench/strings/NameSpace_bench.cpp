// Locating a 4-level path in a resource name space of 100,000 objects, by text (one
// dictionary probe and one index search) and by handle (the index search alone).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/foundation/ZelHNS.h"
#include "engine/foundation/ZelPart.h"

namespace {

// Declared ahead because the two types need each other: HNS takes Resource as a parameter, and
// Resource derives from HNS::Object.
struct Resource;
using HNS = ZelHNS<Resource, ZelPart::Structure, 128, 64, 64, 8>;

struct Resource final : HNS::Object {
  const ZelImmStr &getPathId() const override { return id; }
  // Keeps the handle of the full path, which the lookup by handle later reads from id.
  void addedToHNS(ZelImmStr::Handle *handle) override { id.setHandle(handle); }
  void removedFromHNS() override { id.setToNull(); }
  ZelImmStr id;
};

constexpr unsigned kObjects = 100000;

struct Populated {
  ZelPart::Structure structure;
  std::vector<std::unique_ptr<Resource>> resources;
  std::vector<std::string> paths;
  std::optional<HNS::RootDir> root{std::in_place};
  Populated() {
    char path[96];
    for (unsigned i = 0; i < kObjects; ++i) {
      // For example, 12345 gives cluster5/group45/tier345/res12345. Each tier lies under one group
      // and each group under one cluster, so there are 1,000 tiers of 100 resources.
      std::snprintf(path, sizeof path, "cluster%u/group%u/tier%u/res%u", i % 10, i % 100, i % 1000, i);
      paths.emplace_back(path);
      resources.push_back(std::make_unique<Resource>());
      root->add(path, resources.back().get());
    }
  }
  // The root was given raw pointers to the resources, so it must go while they still exist.
  ~Populated() { root.reset(); }
};

void BM_LocateFourLevelPathByText(benchmark::State &state) {
  Populated ns;
  unsigned i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ns.root->locate(ns.paths[i].c_str()));
    // 7919 shares no factor with 100,000, so the steps visit every object once before repeating,
    // with neighbouring lookups far apart.
    i = (i + 7919) % kObjects;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LocateFourLevelPathByText);

void BM_LocateFourLevelPathByHandle(benchmark::State &state) {
  Populated ns;
  unsigned i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ns.root->locate(ns.resources[i]->id.getHandle()));
    i = (i + 7919) % kObjects;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LocateFourLevelPathByHandle);

}  // namespace
