/*
 * Links hand-made resource records into small graphs, runs binder_discovery on them and checks
 * which resources remain, how they fall into binding subgroups and which trace lines result. A
 * start pointer and a count name a run of adjacent records, so the order in which a test adds its
 * resources decides what discovery begins with; related records join by expansion. The returned
 * problem is released with free_bp before the records leave scope, because its entries point at
 * them.
 */
#include "engine/binder/BinderDiscovery.h"
#include "engine/binder/tests/BinderRecords.h"
#include "engine/binder/tests/TraceCapture.h"

#include <gtest/gtest.h>

namespace binder_test {
namespace {

// Follows the table's own order, so a comparison checks the order of the resources as well as
// their presence.
std::vector<std::string> problem_names(const binding_problem *bp) {
  std::vector<std::string> names;
  for (const constraint_table *ct = bp->mct; ct; ct = ct->next) names.push_back(ct->resource->name);
  return names;
}

// Needs a resource that discovery kept: a culled one has a null ct, as A1 shows in the first test.
long bsg(const resource_structure &r) { return r.ct->bind_subgroup; }

TEST(BinderDiscovery, CullsNodesGroupsAndSelectableResources) {
  TraceCapture trace;
  BinderRecords r;
  resource_structure &n1 = r.node("n1");
  resource_structure &n2 = r.node("n2");
  resource_structure &n3 = r.node("n3");
  resource_structure &a1 = r.fixed("A1", n1);
  resource_structure &a2 = r.fixed("A2", n2);
  resource_structure &a3 = r.fixed("A3", n3);
  resource_structure &f = r.floating("F", {&a1, &a2, &a3});
  binding_problem *bp = binder_discovery(&f, 1);  // only F waits; expansion finds the rest
  ASSERT_NE(bp, nullptr);
  EXPECT_EQ(problem_names(bp), std::vector<std::string>{"F"});
  EXPECT_EQ(bp->num_res, 1);
  EXPECT_EQ(bp->num_bsg, 1);
  EXPECT_EQ(bp->problem_state, 1);
  EXPECT_TRUE(trace.contains("BINDER: Culled selectable resource A1"));
  EXPECT_TRUE(trace.contains("BINDER: Culled Node n3"));
  EXPECT_EQ(a1.ct, nullptr);
  free_bp(bp);
  // A count of zero yields null and not an empty problem, so there is nothing to free.
  EXPECT_EQ(binder_discovery(r.array(), 0), nullptr);
}

TEST(BinderDiscovery, KeepsASelectableResourceThatAGroupBinds) {
  TraceCapture trace;
  BinderRecords r;
  resource_structure &n1 = r.node("n1");
  resource_structure &a1 = r.fixed("A1", n1);
  resource_structure &f = r.floating("F", {&a1});
  resource_structure &g = r.group("G");
  // This bind request is what keeps A1 in the problem; in the test above A1 is only selected by F
  // and gets culled.
  r.rel(g, a1, REL_BIND_HAS_MEMBER);
  binding_problem *bp = binder_discovery(&f, 1);
  ASSERT_NE(bp, nullptr);
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(problem_names(bp), (std::vector<std::string>{"F", "A1"}));
  EXPECT_TRUE(trace.contains("BINDER: Culled Group G"));
  ASSERT_NE(bp->groups, nullptr);
  EXPECT_EQ(bp->groups->group, &g);
  EXPECT_TRUE(g.nature & NATURE_TOP_LEVEL);
  free_bp(bp);
}

TEST(BinderDiscovery, SplitsIndependentGroupsAndMergesConstrainedOnes) {
  for (bool constrained : {false, true}) {
    BinderRecords r;
    resource_structure &n1 = r.node("n1");
    resource_structure &a = r.fixed("A", n1);
    resource_structure &b = r.fixed("B", n1);
    resource_structure &ga = r.group("GA");
    resource_structure &gb = r.group("GB");
    r.rel(ga, a, REL_BIND_HAS_MEMBER);
    r.rel(gb, b, REL_BIND_HAS_MEMBER);
    if (constrained) r.rel(a, b, REL_COLLOCATED);
    TraceCapture trace;
    binding_problem *bp = binder_discovery(&a, 2);
    ASSERT_NE(bp, nullptr);
    if (!constrained) {
      EXPECT_EQ(bp->num_bsg, 2);
      EXPECT_NE(bsg(a), bsg(b));
    } else {
      EXPECT_EQ(bsg(a), bsg(b));
      // GB was numbered 1, GA 2; A's subgroup joins B's and the emptied number stays counted.
      EXPECT_EQ(bsg(a), 1);
      EXPECT_EQ(bp->num_bsg, 2);
      EXPECT_TRUE(trace.contains("BINDER: ...moved resource A to binding subgroup 1..."));
    }
    free_bp(bp);
  }
}

TEST(BinderDiscovery, OrdersSubgroupsAfterTheirSupporters) {
  BinderRecords r;
  resource_structure &n1 = r.node("n1");
  resource_structure &a = r.fixed("A", n1);
  resource_structure &b = r.fixed("B", n1);
  r.rel(a, b, REL_BIND_DEPENDS_ON);  // A (first, subgroup 1) waits for B
  TraceCapture trace;
  binding_problem *bp = binder_discovery(&a, 2);
  ASSERT_NE(bp, nullptr);
  EXPECT_EQ(bp->num_bsg, 2);
  // Discovery first numbers A 1 and B 2; the swap gives B 1 and A 2, so the supporter has the
  // lower number.
  EXPECT_EQ(bsg(b), 1);
  EXPECT_EQ(bsg(a), 2);
  EXPECT_TRUE(trace.contains("BINDER:    ...swapping bind subgroups 1 and 2..."));
  free_bp(bp);
}

TEST(BinderDiscovery, CombinesMutuallyDependentSubgroups) {
  BinderRecords r;
  resource_structure &n1 = r.node("n1");
  resource_structure &a = r.fixed("A", n1);
  resource_structure &b = r.fixed("B", n1);
  r.rel(a, b, REL_BIND_DEPENDS_ON);
  // The second link closes a cycle that no numbering can satisfy, so both resources end in
  // subgroup 1. Here num_bsg falls to 1, whereas the collocation merge above leaves it at 2.
  r.rel(b, a, REL_BIND_STARTS_AFTER);
  TraceCapture trace;
  binding_problem *bp = binder_discovery(&a, 2);
  ASSERT_NE(bp, nullptr);
  EXPECT_EQ(bp->num_bsg, 1);
  EXPECT_EQ(bsg(a), 1);
  EXPECT_EQ(bsg(b), 1);
  EXPECT_TRUE(trace.contains("BINDER:    ...combining bind subgroups 1 and 2..."));
  free_bp(bp);
}

TEST(BinderDiscovery, GivesAGroupReachedTwiceTwoRecords) {
  BinderRecords r;
  resource_structure &n1 = r.node("n1");
  resource_structure &a = r.fixed("A", n1);
  resource_structure &inner = r.group("Inner");
  resource_structure &outer = r.group("Outer");
  r.rel(inner, a, REL_BIND_HAS_MEMBER);
  r.rel(outer, inner, REL_HAS_MEMBER);
  // Outer is reached as the group enclosing Inner when Inner is culled, and again when it is
  // culled itself.
  binding_problem *bp = binder_discovery(&a, 1);
  ASSERT_NE(bp, nullptr);
  long outerRecords = 0;
  // The comparison adds 1 for a match and 0 otherwise, so this counts records of Outer, not
  // distinct groups.
  for (const group_data *gd = bp->groups; gd; gd = gd->next) outerRecords += gd->group == &outer;
  EXPECT_EQ(outerRecords, 2);
  EXPECT_EQ(hasGroup(bp, &inner), 1);
  free_bp(bp);
}

}  // namespace
}  // namespace binder_test
