// Placement of whole problems through the binder's engine entry: resource groups of
// collocated floating resources, each member selecting fixed resources on a few nodes,
// neighbouring groups anti-collocated, a third of the groups already online.
#include "engine/binder/BindResources.h"
#include "engine/binder/BinderMemory.h"
#include "engine/binder/BinderRandom.h"
#include "engine/binder/testing/FakeBinderEngine.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <memory>
#include <string>

namespace {

namespace var = zelbind::var;
using binder_test::FakeBinderEngine;

constexpr int MEMBERS_PER_GROUP = 3;
constexpr int NODES_PER_MEMBER = 3;

struct Problem {
  std::unique_ptr<FakeBinderEngine> engine = std::make_unique<FakeBinderEngine>();
  long records = 0;
};

// About `records` engine resources over `nodes` nodes.
Problem make_problem(long records, int nodes) {
  Problem p;
  FakeBinderEngine &e = *p.engine;
  std::vector<ZelResource *> nodeRes;
  for (int n = 0; n < nodes; ++n) {
    nodeRes.push_back(e.add("node" + std::to_string(n)));
    nodeRes.back()->numbers[var::ResourceNature] = 32;
  }
  // One group, its 3 members and 3 fixed resources for each member make 1 + 3 * (1 + 3) = 13
  // records.
  const long perGroup = 1 + MEMBERS_PER_GROUP * (1 + NODES_PER_MEMBER);
  // The division rounds down: 1000 records on 32 nodes give 968 / 13 = 74 groups and so 994
  // resources, which is why the real count is taken at the end.
  const long groups = (records - nodes) / perGroup;
  ZelResource *previous = nullptr;
  for (long g = 0; g < groups; ++g) {
    ZelResource *group = e.add("G" + std::to_string(g));
    group->numbers[var::ResourceNature] = 8;
    group->numbers[var::BindingConstraint] = 1;  // collocated
    group->numbers[var::DesiredStatus] = 1;
    group->numbers[var::BindingPriority] = g % 5;
    // Only odd groups are related, each to the one before it, which gives separate pairs (G1 with
    // G0, G3 with G2) and not a chain.
    if (previous && g % 2) e.relate(group, "AntiCollocated", previous);
    for (int m = 0; m < MEMBERS_PER_GROUP; ++m) {
      const std::string name = "F" + std::to_string(g) + "_" + std::to_string(m);
      ZelResource *f = e.add(name);
      f->numbers[var::ResourceNature] = 2;
      f->numbers[var::DesiredStatus] = 1;
      e.relate(group, "bind/HasMember", f);
      for (int k = 0; k < NODES_PER_MEMBER; ++k) {
        ZelResource *fixed = e.add(name + "@" + std::to_string(k));
        fixed->numbers[var::ResourceNature] = 1;
        // The node depends on the group and on k but not on the member, so the three members of a
        // group have the same nodes to choose from when they are collocated. With 32 nodes, group
        // 31 uses nodes 31, 0 and 1.
        e.relate(fixed, "RunsOn", nodeRes[(g + k) % nodes]);
        if (g % 3 == 0 && k == 0) fixed->numbers[var::ObservedStatus] = 0x200;
        e.relate(f, "Selects", fixed);
      }
    }
    e.addForBinding(group);
    previous = group;
  }
  p.records = static_cast<long>(e.resources().size());
  return p;
}

void place(benchmark::State &state) {
  const long records = state.range(0);
  const int nodes = static_cast<int>(state.range(1));
  long bound = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Problem p = make_problem(records, nodes);
    // Seeding again with a fixed value starts each iteration from the same random state, which
    // keeps the runs comparable.
    zelbind::seed_binder_random(zelbind::DEFAULT_BINDER_SEED);
    state.ResumeTiming();
    zelbind::bindResources(*p.engine);
    state.PauseTiming();
    // Reset on each pass, so the reported figure is that of the last iteration and not a sum.
    bound = 0;
    for (ZelResource &r : p.engine->resources()) bound += p.engine->getVariable(&r, var::BindingStatus) == 2;
    state.counters["records"] = static_cast<double>(p.records);
    state.ResumeTiming();
  }
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["bound"] = static_cast<double>(bound);
  state.counters["arena_peak_KiB"] = static_cast<double>(zelbind::binder_blocks_peak() * 64);
  // Linux gives ru_maxrss in KiB, as the peak of the whole process so far; a small case that runs
  // after a larger one still shows the larger peak.
  state.counters["process_peak_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

BENCHMARK(place)->Args({1000, 32})->Args({10000, 100})->Args({30000, 100})->Args({100000, 300})->Unit(benchmark::kMillisecond);

}  // namespace

