/*
 * Checks how a binding problem gives up demands it cannot meet: soft constraints, single options,
 * then members of groups by priority. Each test builds resources and relations in a BinderRecords,
 * turns them into a binding_problem, and calls one relaxation function directly. The effect is
 * read from the constraint rows, the discarded bit of each resource, the problem's own fields or
 * the captured trace. The problem is released with free_bp while the records it was built from
 * still exist.
 */
#include "engine/binder/BinderConstraints.h"
#include "engine/binder/BinderRelaxation.h"
#include "engine/binder/tests/BinderRecords.h"
#include "engine/binder/tests/TraceCapture.h"

#include <gtest/gtest.h>

namespace binder_test {
namespace {

bool discarded(const resource_structure &r) { return r.nature & NATURE_DISCARDED; }

TEST(BinderRelaxation, DropsSoftConstraintsFirstAndThenMovesOn) {
  TraceCapture trace;
  BinderRecords r;
  resource_structure &n1 = r.node("n1");
  resource_structure &a = r.fixed("A", n1);
  resource_structure &b = r.fixed("B", n1);
  r.rel(b, a, REL_AFFINITY);
  binding_problem *bp = problem_with_options(&a, 2);
  const long ib = b.ct->master_index, ia = a.ct->master_index;
  EXPECT_EQ(row_constraint(bp, ib, ia), CON_AFFINITY);
  // A return of 1 reports that something was given up: the affinity between B and A disappears and
  // the step counter stands at 1.
  EXPECT_EQ(relax(bp, 0), 1);
  EXPECT_EQ(row_constraint(bp, ib, ia), 0);
  EXPECT_EQ(bp->relax, 1);
  // Dropping the first call's lines makes texts()[1] below the second line of the second call.
  trace.lines.clear();
  EXPECT_EQ(relax(bp, 0), 0);  // nothing desired offline, no groups
  EXPECT_EQ(trace.texts()[1], "   ...relaxation technique 1...");
  EXPECT_EQ(bp->relax, 3);
  // At step 3 nothing is left to try, so a further call returns 0 again and the counter stays
  // where it is.
  EXPECT_EQ(relax(bp, 0), 0);
  EXPECT_EQ(bp->relax, 3);
  EXPECT_TRUE(trace.contains("BINDER:    ...relaxation failed!"));
  free_bp(bp);
}

TEST(BinderRelaxation, NeverDiscardsAnUncontrollableOnlineResource) {
  TraceCapture trace;
  BinderRecords r;
  resource_structure &n1 = r.node("n1");
  resource_structure &x = r.fixed("X", n1, OBSERVED_AVAILABLE);
  x.nature |= NATURE_UNCONTROLLABLE;
  x.desired_status = 2;
  binding_problem *bp = problem_with_options(&x, 1);
  // The result is 1 although X survives, so the return value alone does not prove a discard; the
  // nature bit and the unchanged option do.
  EXPECT_EQ(discard_offline(bp, 1), 1);
  EXPECT_FALSE(discarded(x));
  EXPECT_EQ(bp->opt, x.option);
  EXPECT_TRUE(trace.contains("BINDER:       ...resource Xcannot be discarded (uncontrollable)..."));
  free_bp(bp);
}

TEST(BinderRelaxation, DiscardsSupportersLeftWithoutDependents) {
  for (bool requiredOnline : {false, true}) {
    TraceCapture trace;
    BinderRecords r;
    resource_structure &n1 = r.node("n1");
    resource_structure &d = r.fixed("D", n1);
    resource_structure &s = r.fixed("S", n1);
    s.required_online = requiredOnline;
    r.rel(d, s, REL_BIND_DEPENDS_ON);
    binding_problem *bp = problem_with_options(&d, 2);
    // Only D is passed in. S loses its sole dependent by this and is dropped as a consequence,
    // unless required_online holds it.
    EXPECT_EQ(discard_option(bp, d.option), 1);
    EXPECT_TRUE(discarded(d));
    EXPECT_EQ(discarded(s), !requiredOnline);
    EXPECT_TRUE(trace.contains(requiredOnline ? "BINDER:       ...keeping orphan S" : "BINDER:       ...discarding orphan S"));
    EXPECT_EQ(row_constraint(bp, d.ct->master_index, d.ct->master_index), 0);
    free_bp(bp);
  }
}

TEST(BinderRelaxation, GivesUpTheLowestPriorityGroupStepByStep) {
  BinderRecords r;
  resource_structure &n1 = r.node("n1");
  resource_structure &offline = r.fixed("Offline", n1);
  resource_structure &online = r.fixed("Online", n1, OBSERVED_AVAILABLE);
  resource_structure &high = r.fixed("High", n1);
  resource_structure &low = r.group("Low");
  resource_structure &top = r.group("Top");
  low.priority = 1;
  top.priority = 5;
  r.rel(low, offline, REL_BIND_HAS_MEMBER);
  r.rel(low, online, REL_BIND_HAS_MEMBER);
  r.rel(top, high, REL_BIND_HAS_MEMBER);
  binding_problem *bp = problem_with_options(&offline, 3);
  // Two calls are needed to empty Low: the first takes only the offline member, the second takes
  // the online one, and Low itself goes with its last member.
  EXPECT_EQ(discard_groups(bp), 1);
  EXPECT_TRUE(discarded(offline));
  EXPECT_FALSE(discarded(online));
  EXPECT_EQ(discard_groups(bp), 1);
  EXPECT_TRUE(discarded(online));
  EXPECT_TRUE(discarded(low));
  EXPECT_FALSE(discarded(high));
  EXPECT_FALSE(discarded(top));
  // Low has priority 1 and Top has 5, so the smaller number is given up first.
  EXPECT_EQ(bp->gdiscard->group, &low);
  free_bp(bp);
}

TEST(BinderRelaxation, RaisesAnEmptiedNestedGroupInsteadOfDiscardingIt) {
  BinderRecords r;
  resource_structure &n1 = r.node("n1");
  resource_structure &m = r.fixed("M", n1);
  resource_structure &keep = r.fixed("Keep", n1);
  keep.mandatory = 1;
  resource_structure &inner = r.group("Inner");
  resource_structure &top = r.group("Top");
  top.priority = 10;
  r.rel(inner, m, REL_BIND_HAS_MEMBER);
  r.rel(top, inner, REL_HAS_MEMBER);
  r.rel(top, keep, REL_BIND_HAS_MEMBER);
  binding_problem *bp = problem_with_options(&m, 2);
  EXPECT_EQ(discard_groups(bp), 1);
  EXPECT_TRUE(discarded(m));
  EXPECT_FALSE(discarded(inner));
  // Starting from -1 makes the test fail if Inner is absent from the group list.
  long innerPriority = -1;
  for (const group_data *gd = bp->groups; gd; gd = gd->next)
    if (gd->group == &inner) innerPriority = gd->priority;
  // Inner has lost its only member M but stays, now ranked at 20, above Top's 10.
  EXPECT_EQ(innerPriority, 20);
  free_bp(bp);
}

}  // namespace
}  // namespace binder_test
