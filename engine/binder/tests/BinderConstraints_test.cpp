/*
 * Checks the constraint words between pairs of resources, from the smallest step to whole rows.
 * The first test merges two words along a path, the next derives words from relationships and
 * group memberships, and the third decides whether a conditional relationship holds for given
 * observed statuses. The last one runs discovery with and without a trace and expects the same
 * words for each pair.
 */
#include "engine/binder/BinderConstraints.h"
#include "engine/binder/BinderDiscovery.h"
#include "engine/binder/tests/BinderRecords.h"
#include "engine/binder/tests/TraceCapture.h"

#include <gtest/gtest.h>

#include <memory>

namespace binder_test {
namespace {

TEST(BinderConstraints, MergesThroughIntermediates) {
  struct Case {
    long con1, con2, want;
  };
  // The first word is the leg from the start to the intermediate, the second the leg from there
  // on, and the order matters: ANTI_COLLOCATED then AFFINITY gives ANTI_AFFINITY, but AFFINITY
  // then ANTI_COLLOCATED gives 0. A first leg of COLLOCATED hands on the second word unchanged.
  const Case cases[] = {
      {CON_COLLOCATED, 0, 0},
      {CON_ANTI_COLLOCATED, CON_MEMBERSHIP, CON_ANTI_COLLOCATED},
      {CON_COLLOCATED, CON_COLLOCATED | CON_AFFINITY, CON_COLLOCATED | CON_AFFINITY},
      {CON_COLLOCATED, CON_IS_STARTABLE | CON_OPTIONAL, CON_IS_STARTABLE | CON_OPTIONAL},
      {CON_AFFINITY, CON_COLLOCATED, CON_AFFINITY},
      {CON_AFFINITY, CON_ANTI_COLLOCATED, 0},
      {CON_ANTI_COLLOCATED, CON_COLLOCATED, CON_ANTI_COLLOCATED},
      {CON_ANTI_COLLOCATED, CON_AFFINITY, CON_ANTI_AFFINITY},
      {CON_ANTI_COLLOCATED, CON_ANTI_COLLOCATED | CON_ANTI_AFFINITY, CON_ANTI_COLLOCATED | CON_ANTI_AFFINITY},
      {CON_ANTI_AFFINITY, CON_ANTI_COLLOCATED, CON_ANTI_AFFINITY},
      {CON_IS_STARTABLE, CON_COLLOCATED, CON_IS_STARTABLE},
      {CON_IS_STARTABLE, CON_AFFINITY, 0},
      {CON_OPTIONAL, CON_COLLOCATED, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(merge_constraints(c.con1, c.con2), c.want) << std::hex << c.con1 << " " << c.con2;
}

TEST(BinderConstraints, DerivesWordsFromRelationshipsAndGroups) {
  BinderRecords r;
  resource_structure &a = r.add("A", NATURE_FIXED, OBSERVED_SOFT_DOWN);
  resource_structure &b = r.add("B", NATURE_FIXED, OBSERVED_AVAILABLE);
  resource_structure &c = r.add("C", NATURE_FIXED);
  resource_structure &d = r.add("D", NATURE_FIXED);
  resource_structure &e = r.add("E", NATURE_FIXED);
  resource_structure &m1 = r.add("M1", NATURE_FIXED);
  resource_structure &m2 = r.add("M2", NATURE_FIXED);
  resource_structure &colloc = r.group("Colloc", NATURE_COLLOCATED);
  resource_structure &plain = r.group("Plain");
  resource_structure &affine = r.group("Affine");
  r.rel(colloc, m1, REL_HAS_MEMBER);
  // Both kinds of membership count, so M1 and M2 are collocated in either direction.
  r.rel(colloc, m2, REL_BIND_HAS_MEMBER);
  r.rel(a, b, REL_COLLOCATED, COND_IF_ONLINE);   // holds: A offline, B online
  r.rel(b, a, REL_COLLOCATED, COND_IF_ONLINE);   // B is online: the condition does not hold
  r.rel(plain, c, REL_HAS_MEMBER);
  r.rel(plain, d, REL_COLLOCATED);               // C inherits its group's collocation to D
  r.rel(e, plain, REL_ANTI_COLLOCATED);          // E apart from a group collocated with D
  r.rel(affine, d, REL_AFFINITY);
  r.rel(e, affine, REL_ANTI_COLLOCATED);         // E apart from a group with affinity to D
  r.rel(m1, colloc, REL_HAS_MEMBER);             // a membership cycle ends
  EXPECT_EQ(constraint(&m1, &m2, nullptr), CON_COLLOCATED);
  EXPECT_EQ(constraint(&m2, &m1, nullptr), CON_COLLOCATED);
  EXPECT_EQ(constraint(&a, &b, nullptr), CON_COLLOCATED | CON_OPTIONAL);
  EXPECT_EQ(constraint(&b, &a, nullptr), 0);
  EXPECT_EQ(constraint(&c, &d, nullptr), CON_COLLOCATED);
  // The relationship runs from the group of C to D, and nothing leads back from D.
  EXPECT_EQ(constraint(&d, &c, nullptr), 0);
  // Two paths add up: through Plain, ANTI_COLLOCATED with COLLOCATED stays ANTI_COLLOCATED;
  // through Affine, ANTI_COLLOCATED with AFFINITY becomes ANTI_AFFINITY.
  EXPECT_EQ(constraint(&e, &d, nullptr), CON_ANTI_COLLOCATED | CON_ANTI_AFFINITY);
  // A resource is collocated with itself; a null one gives CON_INVALID, which stays distinct from
  // 0 for an unconstrained pair.
  EXPECT_EQ(constraint(&a, &a, nullptr), CON_COLLOCATED);
  EXPECT_EQ(constraint(&a, nullptr, nullptr), CON_INVALID);
  EXPECT_EQ(isGroupMember(&colloc, &m2), 1);
  EXPECT_EQ(isGroupMember(&plain, &m2), 0);
}

TEST(BinderConstraints, ConditionsHoldOnlyWhileTheDependentIsOffline) {
  BinderRecords r;
  resource_structure &dep = r.add("Dep", NATURE_FIXED, OBSERVED_SOFT_DOWN);
  resource_structure &on = r.add("On", NATURE_FIXED, OBSERVED_DEGRADED);
  resource_structure &off = r.add("Off", NATURE_FIXED, OBSERVED_STAND_BY);
  struct Case {
    resource_structure *to;
    long cond;
    int want;
  };
  // DEGRADED counts as online and STAND_BY as offline. An unknown condition such as 9 does not
  // hold, while COND_NONE does.
  const Case cases[] = {{&on, COND_IF_ONLINE, 1},     {&off, COND_IF_ONLINE, 0},    {&on, COND_IF_NOT_ONLINE, 0},
                        {&off, COND_IF_NOT_ONLINE, 1}, {&off, COND_IF_OFFLINE, 1},  {&on, COND_IF_NOT_OFFLINE, 1},
                        {&on, 9, 0},                   {&on, COND_NONE, 1}};
  for (const Case &c : cases) EXPECT_EQ(relCondOk(&r.rel(dep, *c.to, REL_COLLOCATED, c.cond)), c.want) << c.cond;
  // Only the dependent changes here: On is still online, yet the condition that held in the first
  // row no longer does.
  dep.observed_status = OBSERVED_AVAILABLE;
  EXPECT_EQ(relCondOk(&r.rel(dep, on, REL_COLLOCATED, COND_IF_ONLINE)), 0);
  EXPECT_EQ(relCondOk(nullptr), 0);
}

// Untraced runs skip the pairs that cannot be constrained; the rows must not differ.
TEST(BinderConstraints, SparseRowsEqualTheFullComputation) {
  // Both runs get equal but freshly built records, so one run cannot leave anything behind for the
  // other. Top nests G and H, so paths over more than one membership occur as well.
  auto build = [](BinderRecords &r) {
    resource_structure &n1 = r.node("n1");
    resource_structure &n2 = r.node("n2");
    std::vector<resource_structure *> fixed;
    for (int k = 0; k < 6; ++k) fixed.push_back(&r.fixed("F" + std::to_string(k), k % 2 ? n2 : n1));
    resource_structure &g = r.group("G", NATURE_COLLOCATED);
    resource_structure &h = r.group("H", NATURE_ANTI_COLLOCATED);
    resource_structure &top = r.group("Top");
    r.rel(top, g, REL_HAS_MEMBER);
    r.rel(top, h, REL_HAS_MEMBER);
    r.rel(g, *fixed[0], REL_HAS_MEMBER);
    r.rel(g, *fixed[1], REL_HAS_MEMBER);
    r.rel(h, *fixed[2], REL_HAS_MEMBER);
    r.rel(h, *fixed[3], REL_HAS_MEMBER);
    r.rel(*fixed[4], g, REL_AFFINITY);
    r.rel(*fixed[5], *fixed[2], REL_IS_STARTABLE);
    r.rel(*fixed[5], h, REL_ANTI_AFFINITY);
  };
  // Copies the word of each pair out before free_bp releases the problem, so that the two runs can
  // be compared afterwards.
  auto rows = [](BinderRecords &r) {
    binding_problem *bp = binder_discovery(r.array(), r.count());
    std::vector<std::vector<long>> words(bp->num_res, std::vector<long>(bp->num_res));
    for (long i = 0; i < bp->num_res; ++i)
      for (long j = 0; j < bp->num_res; ++j) words[i][j] = row_constraint(bp, i, j);
    free_bp(bp);
    return words;
  };
  std::vector<std::vector<long>> untraced, traced;
  {
    BinderRecords r;
    build(r);
    untraced = rows(r);
  }
  {
    BinderRecords r;
    build(r);
    // Capturing has to start before the discovery, since a listening sink is what makes this run
    // compute the pairs in full.
    TraceCapture trace;
    traced = rows(r);
    // No relationship leads from F0 to F5 directly, so this line shows the traced run working on
    // such a pair too.
    EXPECT_TRUE(trace.contains("BINDER: Calculating constraint from F0 to F5..."));
  }
  EXPECT_EQ(untraced, traced);
  // Only the six fixed resources have rows, not the nodes or groups. The size must be right before
  // the rows are indexed below.
  ASSERT_EQ(untraced.size(), 6u);
  // Two runs that both found nothing would also compare equal, so known words are checked: F0 and
  // F1 are members of G, F2 and F3 of H.
  EXPECT_EQ(untraced[0][1], CON_COLLOCATED);
  EXPECT_EQ(untraced[2][3], CON_ANTI_COLLOCATED);
}

}  // namespace
}  // namespace binder_test
