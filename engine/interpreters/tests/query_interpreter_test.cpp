/*
 * Runs short programs of selection, filter, branch and query instructions against resources and
 * agents built by each test, then checks what they leave in the context. Instructions pass data on
 * through the context's resource and agent selections and its tables, so their order in a program
 * matters: a filter works on what earlier lines selected. The checks read the selection, the table
 * rows, the return code and the reports, each a severity, a reason and a text. Every program
 * starts with fresh selections and reports, but its results stay readable after it ends. A warning
 * (4) or error (8) does not make runMain false; a program the loader refuses does.
 */
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/config/ZelAdmStructure.h"
#include "engine/interpreters/tests/InterpreterFixture.h"

namespace {

using Strings = std::vector<std::string>;

class QueryInterpreterTest : public InterpreterFixture {
 protected:
  Word reasons() const { return context->getRetCodeReason(); }
};

TEST_F(QueryInterpreterTest, FilterByResourceNameKeepsWhatMatchesAnyPattern) {
  for (const char *id : {"A1", "XB", "C"}) resource(id);
  // A resource stays if one of the patterns is found in its id. "^A" keeps A1 and "B$" keeps XB; C
  // fits neither and is dropped without a report, because the filter still leaves something
  // selected.
  ASSERT_TRUE(runMain(R"(  AddByName resource-id=["A1", "XB", "C"]
  FilterByResourceName resource-id-filter=["^A", "B$"])"));
  EXPECT_EQ(selected(), (Strings{"A1", "XB"}));
  EXPECT_EQ(context->getRetCode(), 0U);
}

TEST_F(QueryInterpreterTest, PatternsThatDoNotCompileOrAreTooLongMatchNothing) {
  resource("A1");
  // The loader refuses a pattern that does not compile or is too long; a work item built
  // otherwise (or a pattern held elsewhere) goes through the context's cache, which refuses
  // it as well.
  EXPECT_EQ(context->patterns().compiled("("), nullptr);
  // A pattern with no compiled form counts as "no match", so callers need no check of their own
  // before asking.
  EXPECT_FALSE(context->patterns().matches("(", "A1"));
  // One character over the bound, the smallest length that must be refused. The run below uses
  // exactly the bound, which must still load.
  const std::string longPattern(ZelDataVector::cv_uMaxPatternLength + 1, 'A');
  EXPECT_EQ(context->patterns().compiled(longPattern.c_str()), nullptr);
  EXPECT_FALSE(runMain("  AddByName resource-id=[\"A1\"]\n  FilterByResourceName resource-id-filter=[\"" +
                       longPattern + "\"]"));
  // The whole program is refused at load, so its AddByName leaves no selection either.
  EXPECT_TRUE(selected().empty());
  const std::string longest(ZelDataVector::cv_uMaxPatternLength, 'A');
  ASSERT_TRUE(runMain("  AddByName resource-id=[\"A1\"]\n  FilterByResourceName resource-id-filter=[\"" +
                      longest + "\"]"));
  // This pattern is accepted, but a long run of A's does not occur in "A1". The filter empties the
  // selection and warns with 4104, which tells this case apart from the refused program above.
  EXPECT_TRUE(selected().empty());
  EXPECT_EQ(reports(), (std::vector<Report>{{4, 4104, ""}}));
}

TEST(PatternCache, CompilesEachPatternOnce) {
  ZelPatternCache cache;
  const regex_t *first = cache.compiled("^res");
  ASSERT_NE(first, nullptr);
  // The same pointer back means the stored compiled form was reused, not built again.
  EXPECT_EQ(cache.compiled("^res"), first);
  EXPECT_TRUE(cache.matches("^res", "resource"));
  EXPECT_FALSE(cache.matches("^res", "a resource"));
  // A null text matches nothing; resource variables without a text rely on this answer.
  EXPECT_FALSE(cache.matches("^res", nullptr));
  EXPECT_EQ(cache.size(), 1U);
  // With "^res" already held, this asks for cv_uMaxPatterns + 2 different patterns in all, so the
  // cache has to give some up. The test fixes only the bound, not which entries go; the pointer in
  // first must not be used after this.
  for (std::size_t i = 0; i < ZelPatternCache::cv_uMaxPatterns + 1; ++i) cache.compiled(std::to_string(i).c_str());
  EXPECT_LE(cache.size(), ZelPatternCache::cv_uMaxPatterns);
}

TEST_F(QueryInterpreterTest, NumericFiltersTestSharedBitsOrBothZero) {
  // "none" has no variable v at all, while "zero" holds v with the number 0. The filter must treat
  // both alike.
  resource("none");
  resource("zero")->setVarInt("v", 0);
  resource("two")->setVarInt("v", 2);
  resource("four")->setVarInt("v", 4);
  resource("eight")->setVarInt("v", 8);
  struct Case {
    Word number;
    Strings kept;
  };
  // Filter 0 keeps resources whose number is 0 or missing. Filter 6 (binary 110) keeps 2 (010) and
  // 4 (100), which share a bit with it, and drops 8 (1000). The expected ids are in alphabetical
  // order, not in order of creation, so "four" comes before "two".
  for (const Case &c : {Case{0, {"none", "zero"}}, Case{6, {"four", "two"}}}) {
    ASSERT_TRUE(runMain("  AddByName resource-id=[\"*\"]\n  FilterByNumVariable variables=[(\"v\", " +
                        std::to_string(c.number) + ")]"));
    EXPECT_EQ(selected(), c.kept) << c.number;
  }
}

TEST_F(QueryInterpreterTest, TextAndCombinedFiltersTestTheVariablesText) {
  resource("a")->setVar("state", 1, "online");
  resource("b")->setVar("state", 2, "offline");
  resource("c")->setVar("state", 1, nullptr);
  resource("d");
  // "line$" is found in both "online" and "offline". c has a number but no text and d has no
  // variable, so neither can match a text pattern.
  ASSERT_TRUE(runMain(R"(  AddByName resource-id=["*"]
  FilterByTxtVariable variables=[("state", "line$")])"));
  EXPECT_EQ(selected(), (Strings{"a", "b"}));
  // The elements are alternatives, but within one element number and pattern must both hold. a
  // passes the first; b has the number 2 but "offline" fails "^on"; c has the number 1 but no
  // text.
  ASSERT_TRUE(runMain(R"(  AddByName resource-id=["*"]
  FilterByVariable variables=[("state", 1, "^on"), ("state", 2, "^on")])"));
  EXPECT_EQ(selected(), Strings{"a"});
  // A null pattern asks nothing of the text, so c now passes on its number alone. b has the number
  // 2 and d has none, so both are dropped.
  ASSERT_TRUE(runMain(R"(  AddByName resource-id=["*"]
  FilterByVariable variables=[("state", 1, null)])"));
  EXPECT_EQ(selected(), (Strings{"a", "c"}));
  // A variable name the dictionary does not hold matches nothing.
  ASSERT_TRUE(runMain(R"(  AddByName resource-id=["*"]
  FilterByNumVariable variables=[("never.interned", 0)])"));
  // The number 0 would normally keep resources that lack the variable, so an empty result shows
  // that an unknown name is not treated as a missing variable.
  EXPECT_TRUE(selected().empty());
  EXPECT_EQ(reports(), (std::vector<Report>{{4, 4104, ""}}));
}

TEST_F(QueryInterpreterTest, FiltersOnAnEmptySelectionWarn) {
  ASSERT_TRUE(runMain(R"(  FilterByResourceName resource-id-filter=["x"]
  FilterByResourceNature resource-nature-id-filter=["Resource"])"));
  // Each filter warns for itself, and the first warning does not stop the program.
  EXPECT_EQ(reports(), (std::vector<Report>{{4, 4100, ""}, {4, 4100, ""}}));
}

TEST_F(QueryInterpreterTest, FilterByResourceNatureComparesTheFactoryId) {
  resource("plain");
  agent("agent");
  // The agent is selected by "*" like any resource, yet "Resource" drops it: the nature is the
  // resource's own factory id, here "TestAgent", not a kind it derives from.
  ASSERT_TRUE(runMain(R"(  AddByName resource-id=["*"]
  FilterByResourceNature resource-nature-id-filter=["Resource"])"));
  EXPECT_EQ(selected(), (Strings{"plain"}));
  ASSERT_TRUE(runMain(R"(  AddByName resource-id=["*"]
  FilterByResourceNature resource-nature-id-filter=["TestAgent", "Resource"])"));
  EXPECT_EQ(selected(), (Strings{"agent", "plain"}));
}

TEST_F(QueryInterpreterTest, AgentSelectionFromResourcesAndByName) {
  agent("ag1");
  agent("ag2");
  resource("plain");
  // Both agents are taken over although "plain" is not one; the mixed selection costs a single
  // warning.
  ASSERT_TRUE(runMain(R"(  AddByName resource-id=["*"]
  SelectAsAgent)"));
  EXPECT_EQ(context->getNumberOfSelectedAgents(), 2U);
  EXPECT_EQ(reports(), (std::vector<Report>{{4, 4128, ""}}));

  // The two failing lines report different reasons, 4120 for an unknown id and 4124 for a resource
  // that is no agent, and the third line still runs.
  ASSERT_TRUE(runMain(R"(  SelectAgentByName agent-id="missing"
  SelectAgentByName agent-id="plain"
  SelectAgentByName agent-id="ag1")"));
  EXPECT_EQ(context->getNumberOfSelectedAgents(), 1U);
  EXPECT_EQ(reports(), (std::vector<Report>{{8, 4120, "missing"}, {8, 4124, "plain"}}));

  // Here an empty resource selection is an error (8), where the filters only warn (4). A selection
  // without a single agent is an error too, unlike the mixed one above.
  ASSERT_TRUE(runMain(R"(  SelectAsAgent
  AddByName resource-id=["plain"]
  SelectAsAgent)"));
  EXPECT_EQ(reports(), (std::vector<Report>{{8, 4100, ""}, {8, 4124, ""}}));
  EXPECT_TRUE(context->isAgentSelectionEmpty());
}

TEST_F(QueryInterpreterTest, SelectionByRelationshipFollowsPartnersToTheAskedDepth) {
  ZelResource *a = resource("a");
  ZelResource *b = resource("b");
  ZelResource *c = resource("c");
  // Builds the chain a to b to c, so that one step and the full depth give different results.
  a->addRelationship("DependsOn", b->getId().getHandle(), b);
  b->addRelationship("DependsOn", c->getId().getHandle(), c);
  // The 0 in the pair follows the relationship from its holder to the partner, and 1 goes the
  // other way. The starting resource stays selected.
  ASSERT_TRUE(runMain(R"(  AddByName resource-id=["a"]
  AddByRelationship includingsubrels=WITHOUT-SUBRELS depth=ONLY-CHILDREN relationships=[("DependsOn", 0)])"));
  EXPECT_EQ(selected(), (Strings{"a", "b"}));
  ASSERT_TRUE(runMain(R"(  AddByName resource-id=["a"]
  AddByRelationship includingsubrels=WITHOUT-SUBRELS depth=ALL relationships=[("DependsOn", 0)])"));
  EXPECT_EQ(selected(), (Strings{"a", "b", "c"}));
  // Going backwards from c adds b and a. The removal then takes one step forwards from each of the
  // three, which reaches b and c, so only a is left.
  ASSERT_TRUE(runMain(R"(  AddByName resource-id=["c"]
  AddByRelationship includingsubrels=WITHOUT-SUBRELS depth=ALL relationships=[("DependsOn", 1)]
  RemoveByRelationship includingsubrels=WITHOUT-SUBRELS depth=ONLY-CHILDREN relationships=[("DependsOn", 0)])"));
  EXPECT_EQ(selected(), (Strings{"a"}));
  EXPECT_EQ(context->getRetCode(), 0U);

  // A relationship may name a partner that does not exist; its handle is known but there is no
  // resource to select.
  a->addRelationship("DependsOn", name("gone"), nullptr);
  // Three outcomes, each with its own reason: c has no partner in that direction (4104), nothing
  // is selected (4100), and a has one partner that exists and one that does not (4108).
  ASSERT_TRUE(runMain(R"(  AddByName resource-id=["c"]
  AddByRelationship includingsubrels=WITHOUT-SUBRELS depth=ONLY-CHILDREN relationships=[("DependsOn", 0)]
  ClearResourceSelection
  AddByRelationship includingsubrels=WITHOUT-SUBRELS depth=ONLY-CHILDREN relationships=[("DependsOn", 0)]
  AddByName resource-id=["a"]
  AddByRelationship includingsubrels=WITHOUT-SUBRELS depth=ONLY-CHILDREN relationships=[("DependsOn", 0)])"));
  EXPECT_EQ(reports(), (std::vector<Report>{{4, 4104, ""}, {4, 4100, ""}, {4, 4108, ""}}));
}

TEST_F(QueryInterpreterTest, SelectionByRoleTakesTheAgentsLinkedResources) {
  TestAgentResource *boss = agent("boss");
  ZelAgent::Role *role = structure->createRole("Manager", 1, 0);
  resource("r1")->linkToAgent(role, boss);
  resource("r2")->linkToAgent(role, boss);
  resource("r3");
  // Without a selected agent the first AddByRole has nothing to start from and warns. The unknown
  // role "Nobody" is reported by name, and "Manager" in the same list still takes effect.
  ASSERT_TRUE(runMain(R"(  AddByRole role-id=["Manager"]
  SelectAgentByName agent-id="boss"
  AddByRole role-id=["Nobody", "Manager"])"));
  EXPECT_EQ(selected(), (Strings{"r1", "r2"}));
  EXPECT_EQ(reports(), (std::vector<Report>{{4, 4112, ""}, {4, 4116, "Nobody"}}));
  // "*" selects boss, r1, r2 and r3. Only the resources linked to the agent are removed; the agent
  // itself stays.
  ASSERT_TRUE(runMain(R"(  SelectAgentByName agent-id="boss"
  AddByName resource-id=["*"]
  RemoveByRole role-id=["Manager"])"));
  EXPECT_EQ(selected(), (Strings{"boss", "r3"}));
}

TEST_F(QueryInterpreterTest, BranchConditionsTestTheSelections) {
  resource("r");
  // The first branch is not taken, as nothing is selected yet, so AddByName runs; the second one
  // jumps. No agent is selected at "skip", so the last branch jumps over ClearResourceSelection,
  // which would otherwise drop r.
  ASSERT_TRUE(runMain(R"(  Branch condition=SOME-RESOURCES-SELECTED label-id="skip"
  AddByName resource-id=["r"]
  Branch condition=SOME-RESOURCES-SELECTED label-id="skip"
  AddByName resource-id=["nothing-here"]
skip:
  Branch condition=NO-AGENTS-SELECTED label-id="end"
  ClearResourceSelection
end:)"));
  // The second AddByName was jumped over, so no warning; the selection stays.
  EXPECT_EQ(context->getRetCode(), 0U);
  EXPECT_EQ(selected(), Strings{"r"});
}

TEST_F(QueryInterpreterTest, QueryDataReplacesATableOfTheSameId) {
  // Both queries use table id 0x20. The second puts a new table in place of the first and warns,
  // so the result holds one row with the later cluster name, not two rows.
  ASSERT_TRUE(runMain(R"(  SetClusterName cluster-name="first"
  QueryData table=(0x20, 0x80000219, 0, [(0x17011, null)], [])
  SetClusterName cluster-name="second"
  QueryData table=(0x20, 0x80000219, 0, [(0x17011, null)], []))"));
  EXPECT_EQ(numberOfTables(0x20), 1U);
  EXPECT_EQ(rows(0x20), (Rows{{"second"}}));
  EXPECT_EQ(reports(), (std::vector<Report>{{4, 4132, ""}}));
}

// The configuration info comes from the administration structure's configuration manager.
TEST_F(QueryInterpreterTest, TheConfigInfoTableShowsTheAppliedConfiguration) {
  // The instance has to exist before the query runs, and it is destroyed again so that it does not
  // outlast the test.
  ZelAdmStructure::createInstance();
  ASSERT_TRUE(runMain(R"(  QueryData table=(0x20, 0x80000213, 0, [(0x11070, null), (0x11081, null)], []))"));
  EXPECT_EQ(rows(0x20), (Rows{{"1", ""}, {"2", ""}, {"3", ""}}));
  ZelAdmStructure::destroyInstance();
}

TEST_F(QueryInterpreterTest, TablesOfUnknownOrWrongScopesAreErrors) {
  // Ids appear in the reports as decimal numbers: 0x8000000A is 2147483658 and 0x99 is 153. Both
  // DefineQuery lines pass without a report; the error for 0x80000216 comes only when QueryHistory
  // uses the table. The last line merely warns, because no resource is selected.
  ASSERT_TRUE(runMain(R"(  QueryData table=(0x21, 0x8000000A, 0, [(0x1011, null)], [])
  QueryMoreData table-id=0x99
  DefineQuery table=(0x22, 0x80000216, 0, [(0x14020, null)], [])
  QueryHistory table-id=0x22 history-number=0 history-begin=null history-end=null forselectedresources=ALL
  DefineQuery table=(0x23, 0x80000601, 0, [(0x1011, null)], [])
  QueryHistory table-id=0x23 history-number=0 history-begin=null history-end=null forselectedresources=FOR-SELECTED-RESOURCES)"));
  EXPECT_EQ(reports(), (std::vector<Report>{{8, 4140, "2147483658"},
                                           {8, 4136, "153"},
                                           {8, 4276, "2147484182"},
                                           {4, 4100, ""}}));
  EXPECT_TRUE(rows(0x23).empty());
}

TEST_F(QueryInterpreterTest, StructureAndAgentTablesAreFilled) {
  TestAgentResource *boss = agent("boss");
  ZelAgent::Role *role = structure->createRole("Manager", 0, 0);
  resource("r1")->linkToAgent(role, boss);
  structure->setClusterName("prod");
  // The first query of 0x31 finds no agent but leaves the table defined, so QueryMoreData can fill
  // it once boss is selected. Cells follow the order in which the columns are named, first list
  // before last list, which is why 0x31 and 0x32 show the same three values in different orders.
  ASSERT_TRUE(runMain(R"(  QueryData table=(0x30, 0x80000219, 0, [(0x17011, null)], [])
  QueryData table=(0x31, 0x80000301, 0, [(0x6021, null)], [0x1011, 0x6011])
  SelectAgentByName agent-id="boss"
  QueryMoreData table-id=0x31
  AddByName resource-id=["r1"]
  QueryData table=(0x32, 0x80000008, 0, [(0x1011, null), (0x6011, null)], [0x6021])
  QueryData table=(0x33, 0x80000008, 0, [(0x4011, null)], []))"));
  EXPECT_EQ(rows(0x30), (Rows{{"prod"}}));
  EXPECT_EQ(rows(0x31), (Rows{{"boss", "r1", "Manager"}}));
  EXPECT_EQ(rows(0x32), (Rows{{"r1", "Manager", "boss"}}));
  // The first query of 0x31 found no agent; 0x33 has a column its scope does not allow.
  EXPECT_EQ(reports(), (std::vector<Report>{{4, 4112, ""}, {4, 4416, "FIXEDCOLUMN( 00004011 16401 )"}}));
}

TEST_F(QueryInterpreterTest, HistoryTablesNeedASelectionAndFindHistories) {
  // No resource is selected for either query, but only the first scope complains about that
  // (4100); the second has a reason of its own (4272).
  ASSERT_TRUE(runMain(R"(  QueryData table=(0x40, 0x80000601, 0, [(0x1011, null)], [0x8071])
  QueryData table=(0x41, 0x80000603, 0, [(0x8010, null)], []))"));
  EXPECT_EQ(reports(), (std::vector<Report>{{4, 4100, ""}, {4, 4272, ""}}));
}

TEST_F(QueryInterpreterTest, TriggerQueriesReportMissingTriggers) {
  structure->createTrigger("t1", "first");
  // t1 exists and causes no report. Each missing trigger is reported by name, and the program goes
  // on to the next query.
  ASSERT_TRUE(runMain(R"(  DefineQuery table=(0x50, 0x80000208, 0, [(0xD011, null)], [])
  QueryTriggerCorrelations table-id=0x50 trigger-id=["t1", "t2"]
  DefineQuery table=(0x51, 0x8000020A, 0, [(0xD011, null)], [])
  QueryTriggerUsage table-id=0x51 trigger-id=["t3"])"));
  EXPECT_EQ(reports(), (std::vector<Report>{{4, 4172, "t2"}, {4, 4172, "t3"}}));
}

TEST_F(QueryInterpreterTest, SelectionsLastUntilReset) {
  resource("r");
  agent("ag");
  ASSERT_TRUE(runMain(R"(  AddByName resource-id=["r"]
  SelectAgentByName agent-id="ag")"));
  EXPECT_EQ(selected(), Strings{"r"});
  // The trace writer is given as a lambda without captures, so it can reach the lines only if they
  // are static. They are cleared first because a static outlives one run of the test.
  static Strings lines;
  lines.clear();
  ZelPCode::Interpreter::Context::setTraceWriter([](const char *line) { lines.emplace_back(line); });
  context->traceDumpSelectedResource();
  ZelPCode::Interpreter::Context::setTraceWriter(nullptr);
  // The dump gives the number of selected resources, then one line per id, then an end mark.
  EXPECT_EQ(lines, (Strings{"KARVE-PCODE resource selection dump: 1", "KARVE-PCODE resource selection dump: r",
                            "KARVE-PCODE resource selection dump: END"}));
  context->reset();
  EXPECT_TRUE(context->isResourceSelectionEmpty());
  EXPECT_TRUE(context->isAgentSelectionEmpty());
  // Clearing or removing from an empty selection is reported as well: 4100 for resources, 4112 for
  // agents.
  ASSERT_TRUE(runMain(R"(  ClearResourceSelection
  ClearAgentSelection
  RemoveByName resource-id=["r"])"));
  EXPECT_EQ(reports(), (std::vector<Report>{{4, 4100, ""}, {4, 4112, ""}, {4, 4100, ""}}));
}

TEST_F(QueryInterpreterTest, SelectOnlyResourceLeavesThatResourceAlone) {
  for (const char *id : {"a", "b", "c"}) resource(id);
  struct Case {
    Strings before;
    const char *only;
    Strings after;
  };
  // Covers the resource being absent from the selection, already in it, alone or among others, and
  // null, which must leave nothing selected.
  for (const Case &c : {Case{{}, "a", {"a"}}, Case{{"b"}, "a", {"a"}}, Case{{"a"}, "a", {"a"}},
                        Case{{"b", "c"}, "a", {"a"}}, Case{{"b"}, nullptr, {}}, Case{{"a", "b"}, nullptr, {}}}) {
    context->clearResourceSelection();
    for (const std::string &id : c.before) context->addToResourceSelection(structure->locateResource(id.c_str()));
    context->selectOnlyResource(c.only != nullptr ? structure->locateResource(c.only) : nullptr);
    EXPECT_EQ(selected(), c.after) << c.before.size() << (c.only != nullptr ? c.only : "-");
    // The set stays a sound one: the others go in and out in order, the resource is found.
    for (const char *id : {"a", "b", "c"}) context->addToResourceSelection(structure->locateResource(id));
    EXPECT_EQ(selected(), (Strings{"a", "b", "c"}));
    std::vector<const ZelResource *> order;
    // The selection is walked in order of the resources' addresses. The check uses std::less
    // because the plain < on unrelated pointers promises no consistent order.
    context->forEachSelectedResource(
        [](ZelResource *resource, void *data) {
          static_cast<std::vector<const ZelResource *> *>(data)->push_back(resource);
          return 1;
        },
        &order);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end(), std::less<const ZelResource *>()));
    EXPECT_TRUE(context->removeFromResourceSelection(structure->locateResource("a")));
    EXPECT_EQ(selected(), (Strings{"b", "c"}));
  }
}

}  // namespace
