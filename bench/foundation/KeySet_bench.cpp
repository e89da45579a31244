// Key sets of 1,000,000 object pointers (ordered by address, as the engine's pointer sets
// are) against std::set, std::map and a sorted std::vector: insertion in random order,
// lookup in random order, and the ordered walk.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "bench/foundation/BenchPart.h"
#include "engine/foundation/ZelGlobHeapKeySet.h"
#include "engine/foundation/ZelPoolKeySet.h"

namespace {

// Compares containers of pointers through a common shape: insert or fill, find and walk. One
// shared set of keys, built on first use, feeds the templates BM_Insert, BM_Find and BM_Walk,
// which are instantiated per container. The containers hold addresses only and never read the
// objects behind them. part() must run before a container is built, since the pool key set
// allocates from that memory part.
constexpr std::size_t KEYS = 1'000'000;

struct Obj {
  void *word;
};

// The vector of objects gets its full size at once and is never resized, so the pointers taken
// into it stay valid. Fixed seeds give every container the same orders, and probes is shuffled
// again so that lookups do not follow the order of insertion.
struct Keys {
  Keys() : objects(KEYS) {
    for (auto &object : objects) shuffled.push_back(&object);
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937_64(42));
    probes = shuffled;
    std::shuffle(probes.begin(), probes.end(), std::mt19937_64(7));
  }
  std::vector<Obj> objects;
  std::vector<Obj *> shuffled;
  std::vector<Obj *> probes;
};

const Keys &keys() {
  static const Keys instance;
  return instance;
}

// Being static, it outlives the containers, which are locals of the benchmarks.
BenchPart::Object &part() {
  static BenchPart::Object instance;
  return instance;
}

using HeapKeySet = ZelGlobHeapPtrSet<Obj *, 128, 64>;
using PoolKeySet = ZelGlobPoolPtrSet<Obj *, BenchPart, 128, 64, 128, 64>;

// One interface over the containers compared.
template <class Set>
struct KeySetAdapter {
  Set set;
  void insert(Obj *p) {
    typename Set::Cursor cursor(set);
    // locate leaves the cursor where addAt needs it, so the key is searched for once; a key
    // already present is not added again.
    if (!set.locate(p, cursor)) set.addAt(p, cursor);
  }
  bool find(Obj *p) const { return set.contains(p); }
  // Adding up the addresses forces the walk to read every element. The sum may wrap, which is
  // harmless for an unsigned type, and comes out equal for all containers.
  std::size_t walk() const {
    std::size_t sum = 0;
    typename Set::Cursor cursor(set);
    for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) sum += reinterpret_cast<std::uintptr_t>(cursor.element());
    return sum;
  }
};

struct StdSet {
  std::set<Obj *> set;
  void insert(Obj *p) { set.insert(p); }
  bool find(Obj *p) const { return set.find(p) != set.end(); }
  std::size_t walk() const {
    std::size_t sum = 0;
    for (Obj *p : set) sum += reinterpret_cast<std::uintptr_t>(p);
    return sum;
  }
};

struct StdMap {
  std::map<Obj *, Obj *> map;
  void insert(Obj *p) { map.emplace(p, p); }
  bool find(Obj *p) const { return map.find(p) != map.end(); }
  std::size_t walk() const {
    std::size_t sum = 0;
    for (auto &entry : map) sum += reinterpret_cast<std::uintptr_t>(entry.second);
    return sum;
  }
};

// Sorted vector: inserting one key at a time is quadratic, so it is built by sorting all
// keys at once, the way such a table is filled.
struct SortedVector {
  std::vector<Obj *> vector;
  void fill(const std::vector<Obj *> &keys) {
    vector = keys;
    std::sort(vector.begin(), vector.end());
  }
  // Needs the order fill leaves behind; a million keys take about 20 comparisons, as 2^20 is
  // 1048576.
  bool find(Obj *p) const { return std::binary_search(vector.begin(), vector.end(), p); }
  std::size_t walk() const {
    std::size_t sum = 0;
    for (Obj *p : vector) sum += reinterpret_cast<std::uintptr_t>(p);
    return sum;
  }
};

template <class C>
void fill(C &container) {
  // Only SortedVector has a fill member and takes all keys at once; the others get them one by
  // one.
  if constexpr (requires { container.fill(keys().shuffled); }) {
    container.fill(keys().shuffled);
  } else {
    for (Obj *p : keys().shuffled) container.insert(p);
  }
}

template <class C>
void BM_Insert(benchmark::State &state) {
  part();
  for (auto _ : state) {
    // Built and destroyed within the iteration, so the time includes releasing a million entries.
    C container;
    fill(container);
    benchmark::DoNotOptimize(container);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(KEYS));
}

template <class C>
void BM_Find(benchmark::State &state) {
  part();
  C container;
  fill(container);
  const auto &probes = keys().probes;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(container.find(probes[i]));
    // Starts over after the last probe, as the library may choose more iterations than there are
    // keys.
    if (++i == KEYS) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

template <class C>
void BM_Walk(benchmark::State &state) {
  part();
  C container;
  fill(container);
  for (auto _ : state) benchmark::DoNotOptimize(container.walk());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(KEYS));
}

}  // namespace

BENCHMARK_TEMPLATE(BM_Insert, KeySetAdapter<HeapKeySet>)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Insert, KeySetAdapter<PoolKeySet>)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Insert, StdSet)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Insert, StdMap)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Insert, SortedVector)->Unit(benchmark::kMillisecond);
// One iteration is a single lookup, so the default unit of nanoseconds stays; the inserts and
// walks handle all keys per iteration and report milliseconds.
BENCHMARK_TEMPLATE(BM_Find, KeySetAdapter<HeapKeySet>);
BENCHMARK_TEMPLATE(BM_Find, KeySetAdapter<PoolKeySet>);
BENCHMARK_TEMPLATE(BM_Find, StdSet);
BENCHMARK_TEMPLATE(BM_Find, StdMap);
BENCHMARK_TEMPLATE(BM_Find, SortedVector);
BENCHMARK_TEMPLATE(BM_Walk, KeySetAdapter<HeapKeySet>)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Walk, KeySetAdapter<PoolKeySet>)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Walk, StdSet)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Walk, StdMap)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Walk, SortedVector)->Unit(benchmark::kMillisecond);
