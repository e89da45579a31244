/*
 * Drives the placement steps on problems with a few nodes and checks where resources bind and how
 * failed choices are undone. Discovery and option building come first, then decide_online and
 * set_const_subgroups, and after that a test binds through decide_offline, bind_collocated,
 * bind_multiple_resource or decision_bind. Decisions are numbered through bp->sequence: options
 * bound together share a number, and backtrack undoes the latest decision first. The random test
 * skips the placement set-up and picks from one option table.
 */
#include "engine/binder/BinderDecisions.h"
#include "engine/binder/BinderPlacement.h"
#include "engine/binder/BinderRandom.h"
#include "engine/binder/tests/BinderRecords.h"
#include "engine/binder/tests/TraceCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace binder_test {
namespace {

// The two calls run in this order because of the short circuit, and a failure throws, so callers
// get a problem that is ready for binding.
binding_problem *placed(resource_structure *first, long count) {
  binding_problem *bp = problem_with_options(first, count);
  if (decide_online(bp) != BIND_OK || !set_const_subgroups(bp)) throw std::runtime_error("placement set-up failed");
  return bp;
}

TEST(BinderPlacement, CollocatedFixedResourcesOnDifferentNodesHaveNoCommonLocation) {
  TraceCapture trace;
  BinderRecords r;
  resource_structure &n1 = r.node("n1");
  resource_structure &n2 = r.node("n2");
  resource_structure &x = r.fixed("X", n1);
  resource_structure &y = r.fixed("Y", n2);
  r.rel(x, y, REL_COLLOCATED);
  binding_problem *bp = placed(&x, 2);
  EXPECT_EQ(bp->num_ccsg, 2);
  EXPECT_EQ(bp->num_csg, 2);
  // X can only be on n1 and Y only on n2, so the shared set of locations is empty. That is a
  // refusal, a normal outcome of a search, unlike the error for subgroup 0 below.
  EXPECT_EQ(bind_collocated(bp, 1), BIND_REFUSED);
  EXPECT_TRUE(trace.contains("BINDER:       ...no locations!"));
  EXPECT_EQ(decide_offline(bp), BIND_REFUSED);
  EXPECT_EQ(bind_collocated(bp, 0), BIND_ERROR);
  free_bp(bp);
}

TEST(BinderPlacement, OrderedSelectionVotesForTheLowestOrder) {
  TraceCapture trace;
  BinderRecords r;
  resource_structure &n1 = r.node("n1");
  resource_structure &n2 = r.node("n2");
  resource_structure &a1 = r.fixed("A1", n1);
  resource_structure &a2 = r.fixed("A2", n2);
  resource_structure &f = r.add("F", NATURE_FLOATING | NATURE_FREE);
  f.selPol = SELPOL_ORDERED;
  // Order 1 beats order 2, so F votes for n2 and collocation takes G there too.
  r.rel(f, a1, REL_SELECT, 0, 2);
  r.rel(f, a2, REL_SELECT, 0, 1);
  // The arguments create G1 and G2 before G, so the range of two passed below covers F and G1, and
  // G joins by expansion.
  resource_structure &g = r.floating("G", {&r.fixed("G1", n1), &r.fixed("G2", n2)});
  r.rel(g, f, REL_COLLOCATED);
  binding_problem *bp = placed(&f, 2);
  EXPECT_EQ(decide_offline(bp), BIND_OK);
  EXPECT_TRUE(trace.contains("BINDER:       ...votes for n2: 1..."));
  EXPECT_TRUE(trace.contains("BINDER:    ...selected location n2"));
  EXPECT_TRUE(option_at(f.option, n2)->option_state & OPT_BIND_HERE);
  EXPECT_TRUE(option_at(g.option, n2)->option_state & OPT_BIND_HERE);
  EXPECT_EQ(option_at(f.option, n2)->sequence, option_at(g.option, n2)->sequence);  // one decision
  EXPECT_EQ(bp->sequence, 1);
  free_bp(bp);
}

TEST(BinderPlacement, ConcurrentResourceBindsItsInstancesUnderOneDecision) {
  // The target is 2 instances, so three nodes suffice and one does not.
  for (int usable : {3, 1}) {
    TraceCapture trace;
    BinderRecords r;
    resource_structure &c = r.add("C", NATURE_CONCURRENT | NATURE_FREE);
    for (int k = 0; k < usable; ++k) {
      resource_structure &n = r.node("n" + std::to_string(k));
      r.rel(c, r.fixed("C" + std::to_string(k), n), REL_SELECT);
    }
    r.rel(r.group("G"), c, REL_BIND_HAS_MEMBER).instances = 2;
    binding_problem *bp = placed(&c, 1);
    const int result = bind_multiple_resource(bp, c.option);
    long bound = 0;
    for (const option_data *od = c.option->options; od; od = od->next)
      if (od->option_state & OPT_BIND_HERE) {
        ++bound;
        // The bound instances carry the number of one decision, so the sequence ends at 1 and not
        // 2.
        EXPECT_EQ(od->sequence, 1);
      }
    if (usable == 3) {
      EXPECT_EQ(result, BIND_OK);
      EXPECT_EQ(bound, 2);
      EXPECT_EQ(bp->sequence, 1);
    } else {
      EXPECT_EQ(result, BIND_REFUSED);
      EXPECT_TRUE(trace.contains("BINDER:       ...1 instances bound; target 2..."));
      EXPECT_TRUE(trace.contains("BINDER:       ...insufficient binding locations found!"));
    }
    free_bp(bp);
  }
}

TEST(BinderPlacement, BacktrackingTurnsTheLatestBindIntoABadChoice) {
  TraceCapture trace;
  BinderRecords r;
  resource_structure &n1 = r.node("n1");
  resource_structure &n2 = r.node("n2");
  resource_structure &a = r.floating("A", {&r.fixed("A1", n1), &r.fixed("A2", n2)});
  resource_structure &b = r.floating("B", {&r.fixed("B1", n1), &r.fixed("B2", n2)});
  r.rel(b, a, REL_ANTI_COLLOCATED);
  binding_problem *bp = placed(&a, 2);
  // Binding by hand fixes the history: A on n1 is decision 1, B on n2 is decision 2.
  ASSERT_EQ(decision_bind(bp, a.option, option_at(a.option, n1)), BIND_OK);
  ASSERT_EQ(decision_bind(bp, b.option, option_at(b.option, n2)), BIND_OK);
  const long csg = backtrack(bp);
  EXPECT_EQ(csg, b.ct->const_subgroup);
  option_data *b2 = option_at(b.option, n2);
  // Masking both flags checks that the bind is gone and the bad choice is set, whatever else the
  // state holds.
  EXPECT_EQ(b2->option_state & (OPT_BAD_CHOICE | OPT_BIND_HERE), OPT_BAD_CHOICE);
  EXPECT_EQ(b2->sequence, 2);
  EXPECT_TRUE(trace.contains("BINDER:       ...unbinding B2 from n2..."));
  // The latest decision is now a bad choice: backtracking again undoes it and unbinds A.
  const long again = backtrack(bp);
  EXPECT_TRUE(trace.contains("BINDER:    ...nothing unbound, backtracking further..."));
  EXPECT_TRUE(trace.contains("BINDER:       ...undoing bad choice for B2 on n2..."));
  EXPECT_EQ(again, a.ct->const_subgroup);
  EXPECT_EQ(option_at(a.option, n1)->option_state & OPT_BAD_CHOICE, OPT_BAD_CHOICE);
  EXPECT_EQ(option_at(a.option, n1)->sequence, 1);
  // n2 was ruled out for B only while A sat on n1; with A unbound, B may try n2 again.
  EXPECT_EQ(b2->option_state & OPT_BAD_CHOICE, 0);
  free_bp(bp);
}

TEST(BinderPlacement, RandomChoicesAreReproducibleAndLeaveRandAlone) {
  // Rebuilding the records and the problem on each call leaves the generator's state as the only
  // thing that can change the pick. The name is copied into a string because the resource dies
  // with r.
  auto choose = []() {
    BinderRecords r;
    std::vector<resource_structure *> members;
    for (int k = 0; k < 5; ++k) members.push_back(&r.fixed("M" + std::to_string(k), r.node("n" + std::to_string(k))));
    resource_structure &f = r.floating("F", members);
    binding_problem *bp = problem_with_options(&f, 1);
    std::string picked = pref_any_option(bp, f.option, nullptr)->resource->name;
    free_bp(bp);
    return picked;
  };
  std::srand(7);
  const int expected = std::rand();
  // Seeding rand again with 7 makes its next value known; if the binder drew from rand, the check
  // after choose would see a later value.
  std::srand(7);
  seed_binder_random(DEFAULT_BINDER_SEED);
  const std::string first = choose();
  EXPECT_EQ(std::rand(), expected);
  seed_binder_random(DEFAULT_BINDER_SEED);
  EXPECT_EQ(choose(), first);
  std::set<std::string> seen;
  for (unsigned long seed = 1; seed < 40; ++seed) {
    seed_binder_random(seed);
    seen.insert(choose());
  }
  EXPECT_GT(seen.size(), 1u);  // the seed matters
}

TEST(BinderPlacement, BadChoicesLowerTheVotesOfTheirNode) {
  TraceCapture trace;
  BinderRecords r;
  resource_structure &n1 = r.node("n1");
  resource_structure &n2 = r.node("n2");
  resource_structure &a = r.floating("A", {&r.fixed("A1", n1), &r.fixed("A2", n2)});
  resource_structure &b = r.floating("B", {&r.fixed("B1", n1), &r.fixed("B2", n2)});
  r.rel(b, a, REL_COLLOCATED);
  binding_problem *bp = placed(&a, 2);
  // B must avoid n1 and A must share B's node, so the lower vote for n1 sends A to n2.
  ASSERT_EQ(decision_bad_choice(bp, b.option, option_at(b.option, n1)), BIND_OK);
  seed_binder_random(DEFAULT_BINDER_SEED);
  EXPECT_EQ(bind_collocated(bp, 1), BIND_OK);
  EXPECT_TRUE(option_at(a.option, n2)->option_state & OPT_BIND_HERE);
  EXPECT_TRUE(trace.contains("BINDER:       ...no preference - random selection..."));
  free_bp(bp);
}

}  // namespace
}  // namespace binder_test
