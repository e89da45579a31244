// Untraced runs skip work whose only product is trace (constraint pairs that cannot be
// constrained, walks over unrelated tables and groups); they must decide exactly as traced runs.
#include "engine/binder/BindResources.h"
#include "engine/binder/BinderRandom.h"
#include "engine/binder/testing/FakeBinderEngine.h"
#include "engine/binder/tests/TraceCapture.h"

#include <gtest/gtest.h>

#include <memory>

namespace binder_test {
namespace {

namespace var = zelbind::var;

// Groups of collocated floating resources over a few shared nodes, neighbours anti-collocated,
// some already online, one application depending on a floating resource of another group.
std::unique_ptr<FakeBinderEngine> mixed_problem() {
  auto e = std::make_unique<FakeBinderEngine>();
  constexpr int NODES = 4, GROUPS = 8, MEMBERS = 2;
  std::vector<ZelResource *> nodes;
  for (int n = 0; n < NODES; ++n) {
    nodes.push_back(e->add("n" + std::to_string(n)));
    nodes.back()->numbers[var::ResourceNature] = 32;
  }
  ZelResource *previous = nullptr;
  for (int g = 0; g < GROUPS; ++g) {
    ZelResource *group = e->add("G" + std::to_string(g));
    group->numbers[var::ResourceNature] = 8;
    // Groups 3 and 7 get constraint 2, the others 1, so both kinds meet in one problem.
    group->numbers[var::BindingConstraint] = g % 4 == 3 ? 2 : 1;
    group->numbers[var::DesiredStatus] = 1;
    // Priorities cycle through 0, 1, 2, so several groups tie.
    group->numbers[var::BindingPriority] = g % 3;
    if (previous) e->relate(group, g % 2 ? "AntiCollocated" : "Affinity", previous);
    for (int m = 0; m < MEMBERS; ++m) {
      const std::string name = "F" + std::to_string(g) + "_" + std::to_string(m);
      ZelResource *f = e->add(name);
      f->numbers[var::ResourceNature] = 2;
      f->numbers[var::DesiredStatus] = 1;
      e->relate(group, "bind/HasMember", f);
      for (int k = 0; k < 3; ++k) {
        ZelResource *fixed = e->add(name + "@" + std::to_string(k));
        fixed->numbers[var::ResourceNature] = 1;
        // Each floating resource gets candidates on three different nodes out of four: for F3_0
        // these are n3, n0 and n1.
        e->relate(fixed, "RunsOn", nodes[(g + k) % NODES]);
        // Groups 0, 3 and 6 have their middle candidates already online, for example F3_0@1 on n0.
        if (g % 3 == 0 && k == 1) fixed->numbers[var::ObservedStatus] = 0x200;
        e->relate(f, "Selects", fixed);
      }
    }
    e->addForBinding(group);
    previous = group;
  }
  ZelResource *app = e->add("App");
  app->numbers[var::ResourceNature] = 1;
  app->numbers[var::DesiredStatus] = 1;
  e->relate(app, "RunsOn", nodes[0]);
  // F2_0 must exist by now, so App comes after the loop. Its candidates lie on n2, n3 and n0, and
  // the last shares App's node.
  e->relate(app, "bind/DependsOn", e->find("F2_0"));
  e->addForBinding(app);
  return e;
}

// Writes keep their order, so two runs must agree on the sequence and not just on the final
// values. Created relationships follow as a separate block, so their timing relative to the writes
// is not compared.
std::vector<std::string> outcome(FakeBinderEngine &e) {
  std::vector<std::string> out;
  for (const Write &w : e.writes) out.push_back(w.resource + " " + w.variable + " " + std::to_string(w.value));
  out.insert(out.end(), e.created.begin(), e.created.end());
  return out;
}

TEST(BinderTracedRun, DecidesAsAnUntracedRun) {
  auto untraced = mixed_problem();
  zelbind::seed_binder_random(zelbind::DEFAULT_BINDER_SEED);
  zelbind::bindResources(*untraced);
  // The second run needs its own engine, because binding records its writes in the engine, and a
  // fresh seed, so that both runs draw the same random numbers.
  auto traced = mixed_problem();
  zelbind::seed_binder_random(zelbind::DEFAULT_BINDER_SEED);
  {
    // The capture begins only after the untraced run is over. The check inside the block proves
    // that this run really was traced.
    TraceCapture trace;
    zelbind::bindResources(*traced);
    EXPECT_TRUE(trace.contains("BINDER: Actualizing Solution..."));
  }
  EXPECT_EQ(outcome(*untraced), outcome(*traced));
  // Two empty outcomes would also be equal; the lower bound ensures that real decisions were
  // compared.
  EXPECT_GT(untraced->writes.size(), 40u);
}

}  // namespace
}  // namespace binder_test
