/*
 * Builds option tables for discovered problems and checks which candidates become options, what
 * the trace says about the ones left out and how option states change. problem_with_options runs
 * discovery, build_options, setup_contributions and reset_contributions in that order, so a test
 * sees the tables as a solve pass finds them. Contributions are kept apart by number and combined
 * into one state per option, which lets a single one be withdrawn later. The last test calls
 * mark_res_unbindable directly on bare records.
 */
#include "engine/binder/BinderOptions.h"
#include "engine/binder/tests/BinderRecords.h"
#include "engine/binder/tests/TraceCapture.h"

#include <gtest/gtest.h>

namespace binder_test {
namespace {

TEST(BinderOptions, FixedResourceOnAnExcludedNodeGetsNoOption) {
  TraceCapture trace;
  BinderRecords r;
  resource_structure &n1 = r.node("n1");
  n1.excluded = 1;
  resource_structure &x = r.fixed("X", n1);
  binding_problem *bp = problem_with_options(&n1, r.count());
  ASSERT_NE(x.option, nullptr);
  // An unbindable resource still gets a table; zero options is the sign, not a null pointer.
  EXPECT_EQ(x.option->total_options, 0);
  EXPECT_EQ(x.binding_status, BINDING_UNBINDABLE);
  EXPECT_TRUE(trace.contains("BINDER:       ...X unbindable - Node Excluded..."));
  EXPECT_TRUE(trace.contains("BINDER: Adding options for X (00050000)..."));
  free_bp(bp);
}

TEST(BinderOptions, SelectorCandidatesAreJudgedByTheirOwnStatus) {
  TraceCapture trace;
  BinderRecords r;
  resource_structure &n1 = r.node("n1");
  resource_structure &n2 = r.node("n2");
  resource_structure &n3 = r.node("n3");
  resource_structure &gone = r.fixed("Gone", n1, OBSERVED_SYS_GONE);
  resource_structure &failed = r.fixed("Failed", n2, OBSERVED_HARD_DOWN);
  resource_structure &healthy = r.fixed("Healthy", n3, OBSERVED_SOFT_DOWN);
  resource_structure &f = r.floating("F", {&gone, &failed, &healthy});
  binding_problem *bp = problem_with_options(&f, 1);
  ASSERT_NE(f.option, nullptr);
  EXPECT_EQ(f.option->total_options, 1);
  // unique does not follow from the single option left: an empty table in the dump test is marked
  // unique as well, and the concurrent resource below has 0.
  EXPECT_EQ(f.option->unique, 1);
  EXPECT_EQ(f.option->options->resource, &healthy);
  EXPECT_EQ(f.option->options->location, &n3);
  EXPECT_TRUE(trace.contains("BINDER:       ...Gone unbindable - Node Offline..."));
  EXPECT_TRUE(trace.contains("BINDER:       ...Failed unbindable - Failed_Offline..."));
  free_bp(bp);
}

TEST(BinderOptions, ConcurrentResourceTakesTheLargestInstancesWanted) {
  TraceCapture trace;
  BinderRecords r;
  resource_structure &n1 = r.node("n1");
  resource_structure &a1 = r.fixed("A1", n1);
  resource_structure &c = r.add("C", NATURE_CONCURRENT | NATURE_FREE);
  r.rel(c, a1, REL_SELECT);
  resource_structure &g1 = r.group("G1");
  resource_structure &g2 = r.group("G2");
  // rel returns the stored link, so instances can still be set on it, but this must happen before
  // the option tables are built.
  r.rel(g1, c, REL_BIND_HAS_MEMBER).instances = 2;
  r.rel(g2, c, REL_BIND_HAS_MEMBER).instances = 3;
  binding_problem *bp = problem_with_options(&c, 1);
  ASSERT_NE(c.option, nullptr);
  // The wishes of 2 and 3 give 3: the largest wins, they are not added up to 5.
  EXPECT_EQ(c.option->instances, 3);
  EXPECT_EQ(c.option->unique, 0);
  EXPECT_TRUE(trace.contains("BINDER:       ...group G1 wants 2..."));
  free_bp(bp);
}

TEST(BinderOptions, EquivalencyOfNodesOffersEachUsableNode) {
  BinderRecords r;
  resource_structure &n1 = r.node("n1");
  resource_structure &n2 = r.node("n2");
  resource_structure &n3 = r.node("n3");
  n3.excluded = 1;
  resource_structure &e = r.add("E", NATURE_EQUIVALENCY | NATURE_FREE);
  // The nodes are selected directly, with no fixed resource between, so a node is both the
  // resource and the location of its option.
  for (resource_structure *n : {&n1, &n2, &n3}) r.rel(e, *n, REL_SELECT);
  binding_problem *bp = problem_with_options(&e, 1);
  ASSERT_NE(e.option, nullptr);
  EXPECT_EQ(e.option->total_options, 2);
  for (const option_data *od = e.option->options; od; od = od->next) EXPECT_EQ(od->resource, od->location);
  EXPECT_EQ(n3.binding_status, BINDING_UNBINDABLE);
  free_bp(bp);
}

TEST(BinderOptions, ContributionsCombineAndComeOffExactly) {
  BinderRecords r;
  resource_structure &n1 = r.node("n1");
  resource_structure &n2 = r.node("n2");
  resource_structure &a1 = r.fixed("A1", n1, OBSERVED_AVAILABLE);
  resource_structure &a2 = r.fixed("A2", n2);
  // Set before the tables are built, because the bound status of the candidate becomes the
  // PREBOUND state of its option.
  a2.binding_status = BINDING_BOUND;
  resource_structure &f = r.floating("F", {&a1, &a2});
  binding_problem *bp = problem_with_options(&f, 1);
  option_table *ot = f.option;
  option_data *on1 = option_at(ot, n1);
  option_data *on2 = option_at(ot, n2);
  EXPECT_EQ(on1->option_state, OPT_ONLINE);
  EXPECT_EQ(on2->option_state, OPT_PREBOUND);
  EXPECT_EQ(ot->open_options, 2);
  set_contribution(bp, ot, on1, 3, OPT_FORBIDDEN);
  set_contribution(bp, ot, on1, 5, OPT_FORBIDDEN | OPT_REQUESTED);
  EXPECT_EQ(ot->open_options, 1);  // forbidden twice, counted once
  // Number 5 still forbids n1 after this, so open_options stays at 1; it returns to 2 once that
  // flag is withdrawn too.
  remove_contribution(bp, ot, on1, 3, OPT_FORBIDDEN);
  EXPECT_EQ(on1->option_state, OPT_ONLINE | OPT_FORBIDDEN | OPT_REQUESTED);
  EXPECT_EQ(ot->open_options, 1);
  remove_contribution(bp, ot, on1, 5, OPT_FORBIDDEN);
  EXPECT_EQ(on1->option_state, OPT_ONLINE | OPT_REQUESTED);
  EXPECT_EQ(contribution(on1, 5), OPT_REQUESTED);
  EXPECT_EQ(contribution(on1, 3), 0);
  EXPECT_EQ(ot->open_options, 2);
  EXPECT_EQ(set_contribution(bp, ot, nullptr, 0, OPT_FORBIDDEN), 0);
  // This drops the request left from number 5 but keeps ONLINE, which comes from the resource's
  // status and not from a contribution.
  reset_contributions(bp);
  EXPECT_EQ(on1->option_state, OPT_ONLINE);
  free_bp(bp);
}

TEST(BinderOptions, ReasonsForUnbindableCandidates) {
  struct Case {
    long observed;
    long nature;
    const char *reason;
  };
  // Three rows share OBSERVED_SOFT_DOWN, so nature alone tells them apart; the plain one gives
  // Node Excluded, though X has no node linked at all.
  const Case cases[] = {
      {OBSERVED_SOFT_DOWN, NATURE_UNCONTROLLABLE, " unbindable - Uncontrollable and Not Online..."},
      {OBSERVED_HARD_DOWN, 0, " unbindable - Failed_Offline..."},
      {OBSERVED_SYS_GONE, 0, " unbindable - Node Offline..."},
      {OBSERVED_UNKNOWN, 0, " unbindable - OpState Unknown..."},
      {OBSERVED_STAND_BY, 0, " unbindable - OpState Unusable..."},
      {OBSERVED_SOFT_DOWN, NATURE_DISALLOWED, " unbindable - Disallowed..."},
      {OBSERVED_SOFT_DOWN, 0, " unbindable - Node Excluded..."},
  };
  for (const Case &c : cases) {
    TraceCapture trace;
    BinderRecords r;
    resource_structure &x = r.add("X", NATURE_FIXED | c.nature, c.observed);
    mark_res_unbindable(&x);
    EXPECT_EQ(x.binding_status, BINDING_UNBINDABLE);
    EXPECT_TRUE(trace.contains(std::string("BINDER:       ...X") + c.reason)) << c.reason;
  }
}

}  // namespace
}  // namespace binder_test
