// Interning in the Structure part's dictionary: 1,000,000 lookups spread over 10,000
// distinct names (target: under 50 ns a lookup). The names are taken in turn, so the
// caller's texts are at hand as they are in the engine; the dictionary is probed at random.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/foundation/ZelPart.h"

namespace {

constexpr unsigned kNames = 10000;
constexpr unsigned kLookups = 1000000;

// Names of the shapes the engine uses, of several lengths.
std::vector<std::string> makeNames() {
  std::vector<std::string> names;
  names.reserve(kNames);
  char text[64];
  for (unsigned i = 0; i < kNames; ++i) {
    std::snprintf(text, sizeof text, i % 3 == 0 ? "rg%u/member%u" : (i % 3 == 1 ? "node%u" : "status/%u/desired"), i,
                  i * 7);
    names.emplace_back(text);
  }
  return names;
}

struct Interned {
  ZelPart::Structure structure;
  std::vector<std::string> names = makeNames();
  std::vector<ZelImmStr> held;
  Interned() {
    held.reserve(kNames);
    for (const std::string &name : names) held.emplace_back(name.c_str(), structure);
  }
};

void BM_LocateInternedText(benchmark::State &state) {
  Interned interned;
  unsigned i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(interned.structure.locateHandle(interned.names[i].c_str()));
    i = i + 1 == kNames ? 0 : i + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LocateInternedText)->Iterations(kLookups);

void BM_AcquireAndReleaseInternedText(benchmark::State &state) {
  Interned interned;
  unsigned i = 0;
  for (auto _ : state) {
    ZelImmStr::Handle *handle = interned.structure.acquireHandle(interned.names[i].c_str());
    benchmark::DoNotOptimize(handle);
    ZelImmStr::releaseHandle(handle);
    i = i + 1 == kNames ? 0 : i + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AcquireAndReleaseInternedText)->Iterations(kLookups);

void BM_CompareInternedStrings(benchmark::State &state) {
  Interned interned;
  unsigned i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(interned.held[i] == interned.held[(i + 1) % kNames]);
    i = i + 1 == kNames ? 0 : i + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CompareInternedStrings)->Iterations(kLookups);

}  // namespace
