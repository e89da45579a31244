/*
 * Compares the text that dump_bp traces with expected lines, for a problem before and after its
 * options exist, for a null problem, for an empty option table and for 500 resources. Where whole
 * lists or fixed positions are compared, the capture has to hold dump output only, so it starts
 * after set-up or is cleared before the dump.
 */
#include "engine/binder/BinderDecisions.h"
#include "engine/binder/BinderDiscovery.h"
#include "engine/binder/BinderDump.h"
#include "engine/binder/tests/BinderRecords.h"
#include "engine/binder/tests/TraceCapture.h"

#include <gtest/gtest.h>

namespace binder_test {
namespace {

const std::string RULE = "----------------------------------------------------------";

TEST(BinderDump, ShowsGroupsResourcesAndOptionsInItsFixedLayout) {
  BinderRecords r;
  resource_structure &n1 = r.node("n1");
  resource_structure &a = r.fixed("A", n1, OBSERVED_AVAILABLE);
  a.usage_count = 1;
  resource_structure &g = r.group("G");
  g.priority = 4;
  r.rel(g, a, REL_BIND_HAS_MEMBER);
  binding_problem *bp = binder_discovery(&a, 1);
  {
    TraceCapture trace;
    dump_bp(bp, "Problem to solve");
    EXPECT_EQ(trace.texts(), (std::vector<std::string>{RULE, "*** Problem to solve ***", "", "Groups:", "   G Pri: 4",
                                                        "1 resource(s):", "   A (Bsg: 1  Csg: 0)", " 00000001",
                                                        "Binding problem has no options.", RULE}));
  }
  free_bp(bp);
  bp = problem_with_options(&a, 1);
  option_data *od = a.option->options;
  // decision_bind advances the sequence before it stamps the option, so starting from 2 gives the
  // 3 in BIND_HERE 3.
  bp->sequence = 2;
  decision_bind(bp, a.option, od);
  TraceCapture trace;
  dump_bp(bp, "Solution...");
  const std::vector<std::string> lines = trace.texts();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[lines.size() - 5], "Options:");
  EXPECT_EQ(lines[lines.size() - 4], "   1 option(s) for A (unique):");
  EXPECT_EQ(lines[lines.size() - 3], "      A on n1");
  EXPECT_EQ(lines[lines.size() - 2], "         (Required) (Online) (BIND_HERE 3) (0/1/0)");
  free_bp(bp);
}

TEST(BinderDump, HandlesEmptyAndNullProblems) {
  TraceCapture trace;
  dump_bp(nullptr, "Nothing");
  EXPECT_EQ(trace.texts(), (std::vector<std::string>{RULE, "*** Nothing ***", "Dump of a null binding problem"}));
  trace.lines.clear();
  BinderRecords r;
  resource_structure &n1 = r.node("n1");
  // With its only node excluded, X keeps a table that has no options, so its heading is the last
  // line before the closing rule.
  n1.excluded = 1;
  resource_structure &x = r.fixed("X", n1);
  binding_problem *bp = problem_with_options(&x, 1);
  trace.lines.clear();
  dump_bp(bp, "Empty table");
  EXPECT_TRUE(trace.contains("BINDER: Binding problem has no groups."));
  EXPECT_TRUE(trace.contains("BINDER:    0 option(s) for X (unique):"));
  EXPECT_EQ(trace.texts().back(), RULE);
  EXPECT_EQ(trace.texts()[trace.texts().size() - 2], "   0 option(s) for X (unique):");
  free_bp(bp);
}

// Rows and flag lines are as long as the problem needs, well beyond 455 resources.
TEST(BinderDump, SizesConstraintRowsToTheProblem) {
  BinderRecords r;
  resource_structure &n1 = r.node("n1");
  // BinderRecords reserves room for 1024 records, so adding 499 more does not move R0 and the
  // pointer stays valid.
  resource_structure *first = &r.fixed("R0", n1);
  for (int k = 1; k < 500; ++k) r.fixed("R" + std::to_string(k), n1);
  binding_problem *bp = binder_discovery(first, 500);
  ASSERT_NE(bp, nullptr);
  TraceCapture trace;
  dump_bp(bp, "Large");
  const std::vector<std::string> lines = trace.texts();
  // Without groups, R0 follows the rule, the title, the no-groups line and the count line, which
  // puts it at index 4.
  EXPECT_EQ(lines[4], "   R0 (Bsg: 1  Csg: 0)");
  // An entry is a space and eight digits, nine characters, so 500 resources need 4500.
  EXPECT_EQ(lines[5].size(), 9u * 500);
  EXPECT_EQ(lines[5].substr(0, 18), " 00000001 00000000");
  free_bp(bp);
}

}  // namespace
}  // namespace binder_test
