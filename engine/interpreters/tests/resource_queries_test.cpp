// The rows of the per-resource query scopes and of the global trigger and timer tables,
// read back from the reply with the data-vector reader.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/interpreters/tests/InterpreterFixture.h"
#include "engine/model/ZelResourceTimer.h"
#include "engine/model/ZelResourceTrigger.h"

namespace {

using Rows = InterpreterFixture::Rows;
using Report = InterpreterFixture::Report;

// The date word of the virtual clock's start, 2027-01-01.
const std::string cv_strStartDate = std::to_string((2027U << 16) | (1U << 8) | 1U);

// A fresh object of this class, and so a fresh model, serves each test. SetUp builds two unequal
// resources by one program: "a" has variables, a working trigger link, a relationship and a
// running timer, while "b" has a link to an undefined trigger and is the far end of the
// relationship. The tests read them back through query() and change the model only for what they
// need on top.
class ResourceQueriesTest : public InterpreterFixture {
 protected:
  void SetUp() override {
    ZelResource *a = resource("a");
    a->setVar("v", 3, "x");
    // A variable with the number 0 exists as long as it has a text, so "w" must show up in the
    // variable rows.
    a->setVar("w", 0, "t");
    resource("b");
    // The order of the lines matters. "Up" is added before it is assigned, so only "Later" is
    // missing. The selection is cleared before "b" is added, otherwise "a" would be linked to
    // "ghost" too. The closing Evaluate gives the correlation its result: "v" is 3, as the
    // operator wants.
    ASSERT_TRUE(runMain(R"(  UpdateConfiguration update-mode=COMPLETE config-source-id="S"
  AddGlobalProcedure procedure-id="Up" evaluationrank=0
    ClearResourceSelection
  end
  CreateTrigger trigger-id="T" trigger-description="watch"
  AssignTriggerAction trigger-id="T" setup-action-id="Up" cleanup-action-id="Later"
  CreateCorrelation trigger-id="T" correlation-id="up" statemodel=TWO-STATE evaluationrank=0
  AddCorrelationOperator trigger-id="T" correlation-id="up" operators=[(0x300, "v", null, 3)]
  CreateTimer timer-id="tm" description="ticks" action-id="Up" modifiers=2
  AddByName resource-id=["a"]
  LinkToTrigger trigger-id=["T"]
  AddRelationship relationship-id="DependsOn" supporting-resource-id="b"
  StartTimer timer-id="tm" timer=(2, 5000)
  ClearResourceSelection
  AddByName resource-id=["b"]
  LinkToTrigger trigger-id=["ghost"]
  CompleteConfiguration
  Evaluate)"));
    // Both are warnings about names without a definition: an action without its procedure and a
    // link to an unknown trigger. The assignment and the link are still made, and the tests below
    // read them back.
    ASSERT_EQ(reports(), (std::vector<Report>{{4, 4144, "Later"}, {4, 4172, "ghost"}}));
  }

  // The blocks of a row, sorted.
  static Rows blocksOf(const std::vector<std::string> &row, std::size_t fixed, std::size_t width) {
    Rows blocks;
    // Skips the fixed columns and cuts the rest into pieces of the given width; an incomplete tail
    // is dropped. A row of 9 values with fixed 5 and width 2 gives blocks starting at 5 and 7.
    for (std::size_t at = fixed; at + width <= row.size(); at += width)
      blocks.emplace_back(row.begin() + static_cast<long>(at), row.begin() + static_cast<long>(at + width));
    std::sort(blocks.begin(), blocks.end());
    return blocks;
  }

  // The rows of one QueryData on the resource (none: nothing selected).
  Rows query(const char *resource, const std::string &descriptor) {
    // The selection belongs to the same program as the query, so a test can ask for "a" and then
    // for "b" and get the rows of "b" alone.
    const std::string select = resource != nullptr ? std::string("  AddByName resource-id=[\"") + resource + "\"]\n" : "";
    // EXPECT, since ASSERT cannot be used in a function that returns a value; after a failure the
    // rows are still read.
    EXPECT_TRUE(runMain(select + "  QueryData table=(0x70, " + descriptor + ")"));
    return rows(0x70);
  }
};

TEST_F(ResourceQueriesTest, VariablesPlainFilteredAndQualified) {
  // The first bracket gives the columns that open a row, the second the columns repeated for each
  // variable: name, number, text. Three variables on "a" therefore make one row of 1 + 3 * 3 = 10
  // values.
  const char *variables = "0x80000001, 0, [(0x1011, null)], [0x2011, 0x2020, 0x2031]";
  Rows all = query("a", variables);
  ASSERT_EQ(all.size(), 1U);
  // Blocks come in key order, which is no order of names; the correlation's result is one.
  EXPECT_EQ(blocksOf(all[0], 1, 3), (Rows{{"correlation/up", "1", ""}, {"v", "3", "x"}, {"w", "0", "t"}}));
  // Without variables a resource still gets its row.
  EXPECT_EQ(query("b", variables), (Rows{{"b"}}));
  // The last array filters the variables by pattern: "^w" keeps "w" and drops "v" and
  // "correlation/up".
  EXPECT_EQ(query("a", "0x80000001, 0, [(0x1011, null)], [0x2011, 0x2020, 0x2031], [\"^w\"]"),
            (Rows{{"a", "w", "0", "t"}}));
  // A variable's name next to the column picks that variable's value into a fixed column, so no
  // repeated block is needed. The unknown "nope" gives an empty text and does not suppress the
  // row.
  EXPECT_EQ(query("a", "0x80000001, 0, [(0x1011, null), (0x2020, \"v\"), (0x2031, \"v\"), (0x2031, \"nope\")], []"),
            (Rows{{"a", "3", "x", ""}}));
}

TEST_F(ResourceQueriesTest, TriggerLinksOfAResource) {
  const char *triggers = "0x80000009, 0, [(0x1011, null)], [0xD011, 0xD021, 0xD030, 0xD060]";
  // The last two values differ between the links only in the final column: 0 for the link to the
  // defined "T", 1 for the broken one to "ghost".
  EXPECT_EQ(query("a", triggers), (Rows{{"a", "T", "watch", "1", "0"}}));
  // A broken link has no description.
  EXPECT_EQ(query("b", triggers), (Rows{{"b", "ghost", "", "1", "1"}}));
  // A resource without links gets no row here, unlike the variables scope, where "b" kept its row
  // without any variable.
  resource("c");
  EXPECT_TRUE(query("c", triggers).empty());
}

TEST_F(ResourceQueriesTest, CorrelationStatusComesFromTheLinkedTriggers) {
  const char *status = "0x8000000B, 0, [(0x1011, null), (0xE011, null), (0xD011, null), (0xE030, null)], []";
  EXPECT_EQ(query("a", status), (Rows{{"a", "up", "T", "1"}}));
  // "b" is linked only to "ghost", which has no definition and so no correlations to report.
  EXPECT_TRUE(query("b", status).empty());
}

TEST_F(ResourceQueriesTest, NatureRelationshipsAndTheirAbsence) {
  // The last column, 0x11011, gives "S" for a timer defined in the update; "a" was made by the
  // fixture and not by that update, and the column is empty.
  EXPECT_EQ(query("a", "0x8000000D, 0, [(0x1011, null), (0x11051, null), (0x11011, null)], []"),
            (Rows{{"a", "Resource", ""}}));
  const char *relationships = "0x80000002, 0, [(0x1011, null)], [0x3011, 0x3020, 0x3061]";
  EXPECT_EQ(query("a", relationships), (Rows{{"a", "DependsOn", "0", "b"}}));
  // The one relationship added to "a" is seen from both ends: the number is 0 on the side that
  // holds it and 1 on the supporting side, and the last value names the partner.
  EXPECT_EQ(query("b", relationships), (Rows{{"b", "DependsOn", "1", "a"}}));
  resource("c");
  EXPECT_TRUE(query("c", relationships).empty());
}

TEST_F(ResourceQueriesTest, TimersOfAResourcePlainAndQualified) {
  const char *blocks = "[0x13011, 0x13021, 0x13031, 0x13090, 0x11011, 0x130B0, 0x130D0, 0x130E0]";
  // Both date columns hold the start day, because the virtual clock has not been moved and 5000
  // milliseconds do not reach the next day.
  EXPECT_EQ(query("a", std::string("0x8000000E, 0, [(0x1011, null)], ") + blocks),
            (Rows{{"a", "tm", "ticks", "Up", "2", "S", cv_strStartDate, cv_strStartDate, "5000"}}));
  EXPECT_EQ(query("b", std::string("0x8000000E, 0, [(0x1011, null)], ") + blocks), (Rows{{"b"}}));
  // Qualified by timer ids: the timers that run on the resource.
  EXPECT_EQ(query("a", "0x8000000E, 0, [(0x1011, null), (0x13021, \"tm\"), (0x130E0, \"tm\"), (0x13021, \"no\")], []"),
            (Rows{{"a", "ticks", "5000", ""}}));
}

TEST_F(ResourceQueriesTest, GlobalTriggerTables) {
  // "Later" is listed although no such procedure exists: the table gives the assigned name, not
  // the procedure found for it.
  EXPECT_EQ(query(nullptr, "0x8000020F, 0, [(0xD011, null), (0xD021, null), (0xD041, null), (0xD051, null)], []"),
            (Rows{{"T", "watch", "Up", "Later"}}));
  // Only "a" appears as a user. The link of "b" goes to "ghost", which is no defined trigger and
  // has no row.
  EXPECT_EQ(query(nullptr, "0x8000020A, 0, [(0xD011, null), (0xD021, null)], [0x1011, 0xD030]"),
            (Rows{{"T", "watch", "a", "1"}}));
  EXPECT_EQ(query(nullptr, "0x80000210, 0, [(0xD011, null), (0xD021, null), (0x1011, null)], [0x11011]"),
            (Rows{{"T", "watch", "a", "S"}}));
}

TEST_F(ResourceQueriesTest, TriggerUsageOfNamedTriggers) {
  // DefineQuery sets up the columns and QueryTriggerUsage fills them for the named triggers. The
  // unknown "none" costs a warning and no row, and "T" is still answered.
  ASSERT_TRUE(runMain(R"(  DefineQuery table=(0x71, 0x8000020A, 0, [(0xD011, null)], [0x1011, 0xD030])
  QueryTriggerUsage table-id=0x71 trigger-id=["T", "none"])"));
  EXPECT_EQ(rows(0x71), (Rows{{"T", "a", "1"}}));
  EXPECT_EQ(reports(), (std::vector<Report>{{4, 4172, "none"}}));
}

TEST_F(ResourceQueriesTest, GlobalTimersPlainAndQualifiedByResource) {
  // Starts the same timer on "b" with another delay; the time-out that SetUp started on "a" stays,
  // so one timer has two blocks.
  ASSERT_TRUE(runMain(R"(  AddByName resource-id=["b"]
  StartTimer timer-id="tm" timer=(2, 7000))"));
  const char *fixed = "[(0x13011, null), (0x13021, null), (0x13090, null), (0x130A0, null), (0x11011, null)";
  Rows plain = query(nullptr, std::string("0x80000214, 0, ") + fixed + "], [0x1011, 0x130E0]");
  ASSERT_EQ(plain.size(), 1U);
  // Five fixed values and two resources with two values each. The size has to be certain before
  // the first five values are cut off below.
  ASSERT_EQ(plain[0].size(), 9U);
  EXPECT_EQ(std::vector<std::string>(plain[0].begin(), plain[0].begin() + 5),
            (std::vector<std::string>{"tm", "ticks", "2", "0", "S"}));
  EXPECT_EQ(blocksOf(plain[0], 5, 2), (Rows{{"a", "5000"}, {"b", "7000"}}));
  // Qualifiers name the resources whose time-outs are wanted; a qualified table has its
  // values in qualified fixed columns.
  EXPECT_EQ(query(nullptr, std::string("0x80000214, 0, ") + fixed + ", (0x130E0, \"b\"), (0x130E0, \"c\")], []"),
            (Rows{{"tm", "ticks", "2", "0", "S", "7000", "0"}}));
}

TEST_F(ResourceQueriesTest, ConditionsAndDependenciesFromTheirResultVariables) {
  // The variables are written straight into the model in place of an evaluation. After the colon
  // comes the condition and, behind a slash, its relationship: "%fd:up/DependsOn" = 1 becomes
  // "up", "DependsOn", "0", "1", while "%bd:up" = 3 has no relationship and gives "up", "", "1",
  // "3".
  ZelResource *a = structure->locateResource("a");
  a->setVar("%bd:up", 3, nullptr);
  a->setVar("%fd:up/DependsOn", 1, nullptr);
  a->setVar("%fd:up/Missing", 1, nullptr);
  Rows dependencies =
      query("a", "0x80000004, 0, [(0x1011, null), (0x3041, null), (0x3011, null), (0x3020, null), (0x3050, null)], []");
  std::sort(dependencies.begin(), dependencies.end());
  EXPECT_EQ(dependencies, (Rows{{"a", "up", "", "1", "3"}, {"a", "up", "DependsOn", "0", "1"},
                                {"a", "up", "Missing", "0", "1"}}));
  // Only the condition whose relationship exists has a row, with the relationship's partners.
  EXPECT_EQ(query("a", "0x80000003, 0, [(0x1011, null), (0x3041, null), (0x3011, null), (0x3020, null)], [0x3061, 0x3030]"),
            (Rows{{"a", "up", "DependsOn", "0", "b", "0"}}));
}

TEST_F(ResourceQueriesTest, RelationshipPartnersWithTheirSubRelationships) {
  ZelResource *c = resource("c");
  ZelResource *b = structure->locateResource("b");
  // "c" gets only the sub-relationship and no plain "DependsOn", so the test can tell which of the
  // two a partner came from.
  c->addRelationship("DependsOn/IfOnline", b->getId().getHandle(), b);
  ASSERT_TRUE(runMain(R"(  AddByName resource-id=["c"]
  DefineQuery table=(0x72, 0x8000000C, 0, [(0x1011, null), (0x3011, null), (0x3020, null)], [0x3061])
  QueryRelationshipPartners table-id=0x72 includingsubrels=WITH-SUBRELS relationships=[("DependsOn", 0), ("Nothing", 1)])"));
  // Each requested relationship has its row even without partners, with the direction it was asked
  // for. WITH-SUBRELS adds the row of "DependsOn/IfOnline", and "b" stands there and not under
  // "DependsOn".
  EXPECT_EQ(rows(0x72), (Rows{{"c", "DependsOn", "0"}, {"c", "DependsOn/IfOnline", "0", "b"}, {"c", "Nothing", "1"}}));
}

TEST_F(ResourceQueriesTest, RequestsAndTheirVotes) {
  ASSERT_TRUE(runMain(R"(  AddByName resource-id=["a"]
  AddRequest request-id="Online" request-source-id="op" order-id=1 priority=7 modifiers=0 timeout=null expiration=null variables=[("why", 3, "asked")]
  Evaluate)"));
  ASSERT_TRUE(reports().empty());
  EXPECT_EQ(query("a", "0x80000007, 0, [(0x4011, null), (0x4021, null), (0x4030, null)], [0x2011, 0x2020, 0x2031]"),
            (Rows{{"Online", "op", "7", "why", "3", "asked"}}));
  // As with a resource's variables, naming "why" at the column moves the request's number and text
  // into fixed columns.
  EXPECT_EQ(query("a", "0x80000007, 0, [(0x4011, null), (0x2020, \"why\"), (0x2031, \"why\")], []"),
            (Rows{{"Online", "3", "asked"}}));
  Rows votes = query("a", "0x80000005, 0, [(0x1011, null)], [0x4011, 0x5010, 0x4060]");
  ASSERT_EQ(votes.size(), 1U);
  // The fourth value, from column 0x4060, is left out of the comparison, so a change to it does
  // not fail this test.
  EXPECT_EQ(std::vector<std::string>(votes[0].begin(), votes[0].begin() + 3), (std::vector<std::string>{"a", "Online", "1"}));
  Rows details = query("a", "0x80000006, 0, [(0x1011, null), (0x4011, null), (0x5010, null)], [0x2011, 0x2020]");
  EXPECT_EQ(details, (Rows{{"a", "Online", "1", "why", "3"}}));
}

TEST_F(ResourceQueriesTest, GlobalMessagesWithTheirClasses) {
  ASSERT_TRUE(runMain(R"(  UpdateConfiguration update-mode=PARTIAL config-source-id="M"
  AddMessage message-id="m" message-text="hello" message-class=["c1"]
  CompleteConfiguration)"));
  ASSERT_TRUE(reports().empty());
  // The source column shows "M", the source of this second update, and not the "S" that SetUp
  // used.
  EXPECT_EQ(query(nullptr, "0x80000212, 0, [(0xA021, null), (0xA031, null), (0x11011, null)], [0xA051]"),
            (Rows{{"m", "hello", "M", "c1"}}));
}

// The procedure dump lists every global procedure with its source and one line per instruction.
TEST_F(ResourceQueriesTest, GlobalProcedureDumpListsEveryProcedure) {
  // "Up" has a single instruction and yields a single line: neither the procedure's header nor its
  // "end" is listed.
  EXPECT_EQ(query(nullptr, "0x8000020C, 0, [(0x12011, null), (0x11011, null)], [0x12041]"),
            (Rows{{"Up", "S", "ClearResourceSelection"}}));
}

}  // namespace
