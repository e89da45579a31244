/*
 * Exercises bind and bad-choice decisions and their undoing on small problems. A decision adds its
 * bits to the option states as contributions and takes the next sequence number; the undo must
 * remove exactly those bits and give the number back. Further tests cover the usage limits of
 * supporting resources, the conflict between collocated resources on different nodes, and how a
 * selector resolves to its chosen member.
 */
#include "engine/binder/BinderDecisions.h"
#include "engine/binder/tests/BinderRecords.h"
#include "engine/binder/tests/TraceCapture.h"

#include <gtest/gtest.h>

namespace binder_test {
namespace {

constexpr long ELSEWHERE = 99;  // a contribution index of no table of the problem

TEST(BinderDecisions, ARefusedBindStaysRecordedUntilUndone) {
  TraceCapture trace;
  BinderRecords r;
  resource_structure &n1 = r.node("n1");
  resource_structure &x = r.fixed("X", n1);
  binding_problem *bp = problem_with_options(&x, 1);
  option_table *ot = x.option;
  option_data *od = ot->options;
  // Forbids the only option from outside the decision, so that the bind has to fail.
  set_contribution(bp, ot, od, ELSEWHERE, OPT_FORBIDDEN);
  EXPECT_EQ(decision_bind(bp, ot, od), BIND_REFUSED);
  // The refused decision keeps its BIND_HERE bit and sequence number 1, so it has to be undone
  // like an accepted one.
  EXPECT_TRUE(od->option_state & OPT_BIND_HERE);
  EXPECT_EQ(od->sequence, 1);
  EXPECT_TRUE(trace.contains("BINDER: [decision 1, bind X to n1]"));
  EXPECT_TRUE(trace.contains("BINDER: ...forbidden or failed!"));
  EXPECT_EQ(decision_bind(bp, ot, od), BIND_OK);  // already bound
  EXPECT_EQ(undecide_bind(bp, ot, od), BIND_OK);
  // Only the outside contribution is left. A second undo finds no decision to take back and is
  // refused, while a null table is reported as an error.
  EXPECT_EQ(od->option_state, OPT_FORBIDDEN);
  EXPECT_EQ(bp->sequence, 0);
  EXPECT_EQ(undecide_bind(bp, ot, od), BIND_REFUSED);
  EXPECT_EQ(decision_bind(bp, nullptr, od), BIND_ERROR);
  free_bp(bp);
}

TEST(BinderDecisions, UsageLimitCountsNewDependents) {
  for (int dependents : {1, 2}) {
    TraceCapture trace;
    BinderRecords r;
    resource_structure &n1 = r.node("n1");
    resource_structure &s = r.fixed("S", n1);
    s.usage_limit = 2;
    s.usage_count = 1;
    // One dependent gives usage 1 + test 0 + delta 1 = 2, which still fits the limit of 2. Two
    // dependents make 3, and the refused bind leaves usage_test at 0.
    for (int k = 0; k < dependents; ++k) r.rel(r.fixed("D" + std::to_string(k), n1), s, REL_BIND_DEPENDS_ON);
    binding_problem *bp = problem_with_options(&s, 1);
    const int result = decision_bind(bp, s.option, s.option->options);
    if (dependents == 2) {
      EXPECT_EQ(result, BIND_REFUSED);
      EXPECT_EQ(s.usage_test, 0);
      EXPECT_TRUE(trace.contains("BINDER:       ...limit 2 <= usage 1 + test 0 + delta 2..."));
      EXPECT_TRUE(trace.contains("BINDER:       ...usage threshold exceeded for S!"));
    } else {
      EXPECT_EQ(result, BIND_OK);
      EXPECT_EQ(s.usage_test, 1);
    }
    free_bp(bp);
  }
}

TEST(BinderDecisions, AFullSupporterRefusesAnyDependent) {
  TraceCapture trace;
  BinderRecords r;
  resource_structure &n1 = r.node("n1");
  resource_structure &s = r.fixed("S", n1);
  resource_structure &d = r.fixed("D", n1);
  s.usage_limit = 1;
  s.usage_count = 1;
  // Here the dependent is the one being decided and the check falls on its supporter: usage 1 +
  // test 0 already reaches the limit of 1.
  r.rel(d, s, REL_BIND_DEPENDS_ON);
  binding_problem *bp = problem_with_options(&d, 1);
  EXPECT_EQ(decision_bind(bp, d.option, d.option->options), BIND_REFUSED);
  EXPECT_EQ(s.usage_test, 0);
  EXPECT_TRUE(trace.contains("BINDER:       ...limit 1 <= usage 1 + test 0..."));
  free_bp(bp);
  BinderRecords roomy;
  resource_structure &m1 = roomy.node("n1");
  resource_structure &s2 = roomy.fixed("S", m1);
  resource_structure &d2 = roomy.fixed("D", m1);
  s2.usage_limit = 2;
  // With one place free, 1 + 0 is below 2; the bind reserves the place in usage_test and the undo
  // gives it back.
  s2.usage_count = 1;
  roomy.rel(d2, s2, REL_BIND_DEPENDS_ON);
  bp = problem_with_options(&d2, 1);
  EXPECT_EQ(decision_bind(bp, d2.option, d2.option->options), BIND_OK);
  EXPECT_EQ(s2.usage_test, 1);
  EXPECT_EQ(undecide_bind(bp, d2.option, d2.option->options), BIND_OK);
  EXPECT_EQ(s2.usage_test, 0);
  free_bp(bp);
}

TEST(BinderDecisions, UndoingABindFreesOnlyItsOwnForbiddings) {
  BinderRecords r;
  resource_structure &n1 = r.node("n1");
  resource_structure &n2 = r.node("n2");
  resource_structure &a1 = r.fixed("A1", n1);
  resource_structure &a2 = r.fixed("A2", n2);
  resource_structure &f = r.floating("F", {&a1, &a2});
  binding_problem *bp = problem_with_options(&f, 1);
  option_table *ot = f.option;
  option_data *at1 = option_at(ot, n1);
  option_data *at2 = option_at(ot, n2);
  ASSERT_EQ(decision_bind(bp, ot, at1), BIND_OK);
  // Choosing the member on n1 makes that option Required and forbids the one on the other node.
  EXPECT_EQ(at2->option_state, OPT_FORBIDDEN);
  EXPECT_EQ(at1->option_state, OPT_BIND_HERE | OPT_REQUIRED);
  // A second source now forbids the same option. Contributions are kept per index, so undoing the
  // bind takes away one of the two, and the option stays Forbidden until the other is removed as
  // well.
  set_contribution(bp, ot, at2, ELSEWHERE, OPT_FORBIDDEN);
  ASSERT_EQ(undecide_bind(bp, ot, at1), BIND_OK);
  EXPECT_EQ(at2->option_state, OPT_FORBIDDEN);
  EXPECT_EQ(at1->option_state, 0);
  remove_contribution(bp, ot, at2, ELSEWHERE, OPT_FORBIDDEN);
  EXPECT_EQ(at2->option_state, 0);
  // A table without a decision has the sequence -1, while the counter of the problem goes back to
  // 0.
  EXPECT_EQ(ot->sequence, -1);
  EXPECT_EQ(bp->sequence, 0);
  free_bp(bp);
}

TEST(BinderDecisions, BadChoicesAreRefusedOnlyForOnlineRequiredOrPrebound) {
  TraceCapture trace;
  BinderRecords r;
  resource_structure &n1 = r.node("n1");
  resource_structure &n2 = r.node("n2");
  resource_structure &a1 = r.fixed("A1", n1, OBSERVED_AVAILABLE);
  resource_structure &a2 = r.fixed("A2", n2);
  resource_structure &f = r.floating("F", {&a1, &a2});
  binding_problem *bp = problem_with_options(&f, 1);
  option_table *ot = f.option;
  // A1 is observed Available, which makes its option online, so it cannot be ruled out as a bad
  // choice.
  EXPECT_EQ(decision_bad_choice(bp, ot, option_at(ot, n1)), BIND_REFUSED);
  EXPECT_TRUE(trace.contains("BINDER: ...Online, Required or Prebound!"));
  option_data *at2 = option_at(ot, n2);
  // The trace calls this one decision 1, so the refused choice before it used up no sequence
  // number.
  ASSERT_EQ(decision_bad_choice(bp, ot, at2), BIND_OK);
  EXPECT_EQ(at2->option_state, OPT_BAD_CHOICE | OPT_FORBIDDEN);
  EXPECT_TRUE(trace.contains("BINDER: [decision 1, do not bind A2 to n2]"));
  EXPECT_EQ(undecide_bad_choice(bp, ot, at2), BIND_OK);
  EXPECT_EQ(at2->option_state, 0);
  EXPECT_EQ(bp->sequence, 0);
  EXPECT_EQ(undecide_bad_choice(bp, ot, at2), BIND_REFUSED);
  free_bp(bp);
}

// B follows A; B is already Required on n2 when A binds on n1.
TEST(BinderDecisions, OnlinePartnerOverridesARequiredCollocatedOptionUnlessOptional) {
  for (long cond : {COND_NONE, COND_IF_ONLINE}) {
    TraceCapture trace;
    BinderRecords r;
    resource_structure &n1 = r.node("n1");
    resource_structure &n2 = r.node("n2");
    resource_structure &a1 = r.fixed("A1", n1, OBSERVED_AVAILABLE);
    resource_structure &a2 = r.fixed("A2", n2);
    resource_structure &b1 = r.fixed("B1", n1);
    resource_structure &b2 = r.fixed("B2", n2);
    resource_structure &a = r.floating("A", {&a1, &a2});
    resource_structure &b = r.floating("B", {&b1, &b2});
    // An online A and an offline B let the IF_ONLINE condition hold; otherwise the second pass
    // would have no constraint to violate.
    a.observed_status = OBSERVED_AVAILABLE;
    b.observed_status = OBSERVED_SOFT_DOWN;
    r.rel(b, a, REL_COLLOCATED, cond);
    binding_problem *bp = problem_with_options(&a, 2);
    // B takes n2 first, so binding A on n1 breaks the collocation. With COND_NONE the online A
    // wins and the option of B on n2 becomes Forbidden; with the conditional, optional form the
    // bind of A is refused.
    ASSERT_EQ(decision_bind(bp, b.option, option_at(b.option, n2)), BIND_OK);
    const int result = decision_bind(bp, a.option, option_at(a.option, n1));
    EXPECT_TRUE(trace.contains("BINDER:          ...oh-oh: B2 is Required and collocated!"));
    if (cond == COND_NONE) {
      EXPECT_EQ(result, BIND_OK);
      EXPECT_TRUE(option_at(b.option, n2)->option_state & OPT_FORBIDDEN);
    } else {
      EXPECT_EQ(result, BIND_REFUSED);
      EXPECT_TRUE(trace.contains("BINDER:          ...not-online and violating a non-optional constraint!"));
    }
    free_bp(bp);
  }
}

TEST(BinderDecisions, SelectorsResolveToTheirChosenMembers) {
  TraceCapture trace;
  BinderRecords r;
  resource_structure &n1 = r.node("n1");
  resource_structure &n2 = r.node("n2");
  resource_structure &a1 = r.fixed("A1", n1);
  resource_structure &a2 = r.fixed("A2", n2);
  resource_structure &f = r.floating("F", {&a1, &a2});
  resource_structure &app = r.fixed("App", n2);
  relationship &dep = r.rel(app, f, REL_BIND_DEPENDS_ON);
  binding_problem *bp = problem_with_options(&f, 1);
  // Nothing is decided for F yet, so it stands for no member.
  EXPECT_EQ(single_select(bp, &app, app.option->options, &f), nullptr);
  ASSERT_EQ(decision_bind(bp, f.option, option_at(f.option, n2)), BIND_OK);
  EXPECT_EQ(a2.usage_test, 1);  // App is counted as a new user of the chosen member
  EXPECT_EQ(single_select(bp, &app, app.option->options, &f), &a2);
  // The relationship names F, but the lookup goes on to the chosen member, so the result is A2 and
  // not the selector.
  EXPECT_EQ(supporting(bp, &app, app.option->options, &dep), &a2);
  EXPECT_TRUE(trace.contains("BINDER: ...supporting resource is A2..."));
  EXPECT_EQ(dependent(bp, &f, option_at(f.option, n2), &dep), nullptr);  // App is bound by this problem too
  EXPECT_TRUE(trace.contains("BINDER: ...rejected - also being bound..."));
  free_bp(bp);
}

}  // namespace
}  // namespace binder_test
