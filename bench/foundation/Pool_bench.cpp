// Pooled allocation and release of fixed-size blocks against malloc and free, on one
// thread: single allocate/free pairs, and batches freed in reverse and in random order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/foundation/BenchPart.h"

namespace {

constexpr std::size_t BLOCK = 96;
constexpr unsigned DIM = 256;
using Allocator = ZelGlobPoolAllocator<BenchPart, BLOCK, DIM>;

struct Malloc {
  static void *allocBlock() { return std::malloc(BLOCK); }
  static void freeBlock(void *p) { std::free(p); }
};

// One long-lived block keeps the pool's first segment in place, as live engine objects do.
template <class A>
void BM_AllocFreePair(benchmark::State &state) {
  BenchPart::Object part;
  void *resident = A::allocBlock();
  for (auto _ : state) {
    void *p = A::allocBlock();
    benchmark::DoNotOptimize(p);
    A::freeBlock(p);
  }
  A::freeBlock(resident);
  state.SetItemsProcessed(state.iterations());
}

template <class A>
void BM_Batch(benchmark::State &state) {
  BenchPart::Object part;
  const auto count = static_cast<std::size_t>(state.range(0));
  const bool randomOrder = state.range(1) != 0;
  std::vector<void *> blocks(count);
  std::vector<std::size_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = count - 1 - i;
  if (randomOrder) std::shuffle(order.begin(), order.end(), std::mt19937(5));
  for (auto _ : state) {
    for (auto &block : blocks) block = A::allocBlock();
    benchmark::DoNotOptimize(blocks.data());
    for (std::size_t i : order) A::freeBlock(blocks[i]);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
}

}  // namespace

BENCHMARK_TEMPLATE(BM_AllocFreePair, Allocator);
BENCHMARK_TEMPLATE(BM_AllocFreePair, Malloc);
BENCHMARK_TEMPLATE(BM_Batch, Allocator)->Args({1000, 0})->Args({1000, 1})->Args({100000, 0})->Args({100000, 1});
BENCHMARK_TEMPLATE(BM_Batch, Malloc)->Args({1000, 0})->Args({1000, 1})->Args({100000, 0})->Args({100000, 1});
