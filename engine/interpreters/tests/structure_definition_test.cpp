/*
 * Runs short instruction programs against a resource structure and checks both the reports they
 * give and the model they leave behind. The rows of cv_programs carry the program text, the
 * expected reports and a check function. The parameterized test puts an UpdateConfiguration line
 * in front of the text, runs it on a structure prepared by SetUp, compares the reports regardless
 * of order and then hands the fixture to the check. The last test stands outside this path,
 * because it needs a run with no update open.
 */
#include <algorithm>
#include <functional>
#include <tuple>
#include <string>
#include <vector>

#include "engine/interpreters/tests/InterpreterFixture.h"
#include "engine/model/ZelRelationshipClass.h"
#include "engine/model/ZelRelationshipTrigger.h"
#include "engine/model/ZelResourceTrigger.h"

namespace {

using Strings = std::vector<std::string>;

// One program run inside an open complete update of the source "S", the reports it gives
// and what the model holds afterwards.
struct Program {
  // Becomes the suffix of the test name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char *name;
  // Follows the UpdateConfiguration line directly, so it must not open an update of its own; a
  // second one would be refused.
  const char *body;
  // Return code, reason and text. Both sides are sorted before they are compared, so the order
  // here is free, but a report that is given twice must be listed twice.
  std::vector<InterpreterFixture::Report> reports;
  // Called even when the reports differ, since that comparison does not end the test. Every row
  // must supply one, because calling an empty std::function throws.
  std::function<void(InterpreterFixture &)> check;
};

// The fixture already brings the test base class, so the parameter comes from WithParamInterface
// and not from TestWithParam, which would add a second test base.
class StructureDefinitionTest : public InterpreterFixture, public ::testing::WithParamInterface<Program> {
 protected:
  // Sets up the names that the programs take as existing: resources "a" and "b", trigger "t" and
  // agent "boss". Names such as "later", "u" and "none" must stay undefined here, or the rows that
  // expect a report about them fail.
  void SetUp() override {
    new TestGroupType;  // the structure deletes it
    for (const char *id : {"a", "b"}) resource(id);
    structure->createTrigger("t", "a trigger");
    // AddByName finds this agent as a resource too, but it is no agent proxy, so LinkToAgent and
    // UnlinkFromAgent refuse it with 4148.
    agent("boss");
  }
};

// The resource must exist, since the lookup result is used unchecked. The relationship may be
// missing; the result is then null, which the removal row relies on.
ZelRelationship *forward(InterpreterFixture &f, const char *resource, const char *relationship) {
  return f.structure->locateResource(resource)->locateRelationship(ZelRelationship::FORWARD, relationship);
}

// A report with code 8 does not end the program. In the dependency row, for example, the two
// removals at the end still run and give their own warnings after two instructions have failed
// with 8.
const Program cv_programs[] = {
    {"CreateResourceSelectsOnlyIt", R"(  AddByName resource-id=["a"]
  CreateResource resource-id="c"
  CreateResource resource-id="")",
     {{8, 4224, ""}},
     [](InterpreterFixture &f) {
       // Creating "c" replaces the selection that held "a". The creation with an empty id then
       // fails with 4224 and leaves "c" selected.
       EXPECT_EQ(f.selected(), Strings{"c"});
       EXPECT_NE(f.structure->locateResource("c"), nullptr);
     }},
    {"DestroyResourceTakesAgentsOutOfTheAgentSelection", R"(  AddByName resource-id=["a", "boss"]
  SelectAsAgent
  DestroyResource)",
     {},
     [](InterpreterFixture &f) {
       // The same objects can stand in both selections, so destroying them must clear the agent
       // selection as well, or it would still name objects that the structure has given up.
       EXPECT_TRUE(f.context->isResourceSelectionEmpty());
       EXPECT_TRUE(f.context->isAgentSelectionEmpty());
       EXPECT_EQ(f.structure->locateResource("a"), nullptr);
       EXPECT_EQ(f.structure->locateResource("boss"), nullptr);
     }},
    {"AddRelationshipToAMissingSupporterStillAddsIt", R"(  AddByName resource-id=["a", "b"]
  AddRelationship relationship-id="DependsOn" supporting-resource-id="later")",
     {{4, 4244, "later"}},
     [](InterpreterFixture &f) {
       // Both selected resources get the relationship, while the missing supporter is reported
       // once for the instruction and not once per resource.
       for (const char *id : {"a", "b"}) {
         ZelRelationship *relationship = forward(f, id, "DependsOn");
         // An ASSERT leaves only this lambda, which is enough to keep the next line from using a
         // null pointer.
         ASSERT_NE(relationship, nullptr) << id;
         EXPECT_TRUE(relationship->locateFirstLink()->isBroken());
       }
       // The link waits for its partner and is restored when it appears.
       f.resource("later");
       // No instruction runs between the two checks; creating the resource is what mends the link.
       EXPECT_FALSE(forward(f, "a", "DependsOn")->locateFirstLink()->isBroken());
     }},
    {"RemoveRelationshipWarnsPerResourceWithoutTheLink", R"(  AddByName resource-id=["a"]
  AddRelationship relationship-id="DependsOn" supporting-resource-id="b"
  AddByName resource-id=["b"]
  RemoveRelationship relationship-id="DependsOn" supporting-resource-id="b" includingsubrels=WITHOUT-SUBRELS)",
     {{4, 4168, "b -> DependsOn -> b"}},
     [](InterpreterFixture &f) { EXPECT_EQ(forward(f, "a", "DependsOn"), nullptr); }},
    {"RelationshipClassesLoseEntriesOrGoWhole", R"(  AddRelationshipClass class-id="C" relationships=[("DependsOn", 0), ("HasMember", 3)]
  AddRelationshipClass class-id="D" relationships=[("DependsOn", 1)]
  RemoveRelationshipClass class-id="C" relationships=[("DependsOn", 0), ("Other", 1)]
  RemoveRelationshipClass class-id="D" relationships=[]
  RemoveRelationshipClass class-id="E" relationships=[]
  DefineQuery table=(0x60, 0x80000215, 0, [(0x3081, null)], [0x3011, 0x3020])
  QueryMoreData table-id=0x60)",
     {{4, 4168, "C -> Other:BACKWARD"}, {4, 4480, "E"}},
     [](InterpreterFixture &f) {
       // Class "C" loses its DependsOn entry and keeps HasMember. That entry was written with 3
       // and comes back as 1 in column 0x3020, so this column does not show the whole number.
       // Removing the absent pair ("Other", 1) only warns and names direction 1 as BACKWARD.
       EXPECT_EQ(f.rows(0x60), (InterpreterFixture::Rows{{"C", "HasMember", "1"}}));
       // An empty relationship list removes the class itself. For "E", which was never defined,
       // the same form warns with 4480.
       EXPECT_EQ(f.structure->locateRelationshipClass("D"), nullptr);
     }},
    {"DependenciesAndConditionsUseTheirTextsAndDirections", R"(  AddRelationshipDependency condition-id="up" direction=FORWARD relation=0 statemodel=TWO-STATE evaluationrank=1
  AddRelationshipCondition condition-id="up" relationship-id="DependsOn" direction=FORWARD statemodel=TWO-STATE evaluationrank=1 required-trigger-id=["u"]
  AddRelationshipConditionOperator condition-id="up" relationship-id="DependsOn" direction=FORWARD operators=[(0x300, "OpState", null, 1)]
  AddRelationshipCondition condition-id="down" relationship-id="DependsOn" direction=FORWARD statemodel=TWO-STATE evaluationrank=1
  AddRelationshipConditionOperator condition-id="up" relationship-id="Other" direction=BACKWARD operators=[(0x300, "OpState", null, 1)]
  RemoveRelationshipDependency condition-id="up" direction=BACKWARD
  RemoveRelationshipCondition condition-id="up" relationship-id="Other" direction=FORWARD)",
     {{4, 4220, "u"}, {8, 4516, "%fd:down"}, {8, 4260, "%bc:up/Other"}, {4, 4516, "%bd:up"},
      {4, 4260, "%fc:up/Other"}},
     [](InterpreterFixture &f) {
       // A condition is found by id, relationship and direction together, so removing "up" for
       // "Other" leaves this one alone. In the report texts f or b gives the direction, and d or c
       // tells whether a dependency or a condition was not found: "%bd:up" is the backward
       // dependency "up". The missing dependency is an error when a condition is added to it, but
       // a warning when it is to be removed.
       ZelRelationship::Condition *condition =
           f.structure->getRelConTrigger().locateCondition("up", "DependsOn", ZelRelationship::FORWARD);
       ASSERT_NE(condition, nullptr);
       // The missing trigger is waited for by name.
       EXPECT_TRUE(condition->getRequiredTriggers().isEmpty());
     }},
    {"RolesOrdersAndTheirLookups", R"(  AddAgentRole role-id="Manager" shared=0 disconnect-order-id=0 required-trigger-id="t"
  AddAgentOrder role-id="Manager" order-id=1 counter-mask=0 lock-request-id=null description="start" order-variable-id=["v"] reset-variable-id=["w"]
  AddAgentOrder role-id="Nobody" order-id=1 counter-mask=0 lock-request-id=null description=null
  RemoveAgentOrder role-id="Manager" order-id=8
  RemoveAgentOrder role-id="Nobody" order-id=8
  RemoveAgentRole role-id="Nobody"
  DefineQuery table=(0x61, 0x80000204, 0, [(0x6011, null), (0x6030, null)], [0x7010, 0x7031])
  QueryMoreData table-id=0x61)",
     {{8, 4116, "Nobody"}, {8, 4212, "Manager(8)"}, {4, 4116, "Nobody"}, {4, 4116, "Nobody"}},
     [](InterpreterFixture &f) {
       // One row is left: the order for "Nobody" was not added, and removing order 8 did not touch
       // order 1. A missing order of a known role is an error with 4212. Of the three instructions
       // that name the missing role, one fails with 8 and two warn with 4.
       EXPECT_EQ(f.rows(0x61), (InterpreterFixture::Rows{{"Manager", "1", "1", "start"}}));
     }},
    {"RequestPropagationsAreAddedAndRemoved", R"(  AddRequestPropagation request-id="Online" source-order-id=1 relationship-id="DependsOn" direction=FORWARD includingsubrels=WITHOUT-SUBRELS target-order-id=2
  RemoveRequestPropagation request-id="Online" source-order-id=1 relationship-id="DependsOn" direction=BACKWARD includingsubrels=WITHOUT-SUBRELS
  RemoveRequestPropagation request-id="Never" source-order-id=1 relationship-id="DependsOn" direction=FORWARD includingsubrels=WITHOUT-SUBRELS)",
     {{4, 4216, ""}, {4, 4216, ""}},
     [](InterpreterFixture &f) {
       // Propagations are looked up by interned handle and source order id. Both removals miss,
       // one by its direction and one by its request id, so the propagation added first is still
       // found.
       ZelImmStr::Handle *online = f.structure->dictionary().locateHandle("Online");
       EXPECT_NE(f.structure->locatePropagation(online, 1), nullptr);
     }},
    {"TriggerLinksAreMadeForMissingTriggersAndUnlinkedByTheSource", R"(  AddByName resource-id=["a", "b"]
  LinkToTrigger trigger-id=["t", "later"]
  ClearResourceSelection
  AddByName resource-id=["b"]
  UnlinkFromTrigger trigger-id=["t", "none"])",
     {{4, 4172, "later"}, {4, 4176, "b -> none"}},
     [](InterpreterFixture &f) {
       // Trigger links are searched by interned handle, so the names are first turned into handles
       // through the dictionary.
       ZelImmStr::Handle *t = f.structure->dictionary().locateHandle("t");
       ZelImmStr::Handle *later = f.structure->dictionary().locateHandle("later");
       EXPECT_NE(f.structure->locateResource("a")->locateTriggerLinks(t), nullptr);
       EXPECT_NE(f.structure->locateResource("a")->locateTriggerLinks(later), nullptr);
       // At the unlinking only "b" was selected, so "a" keeps its link to the same trigger.
       EXPECT_EQ(f.structure->locateResource("b")->locateTriggerLinks(t), nullptr);
     }},
    {"AgentLinksNeedAgentProxies", R"(  AddAgentRole role-id="Manager" shared=SHARED disconnect-order-id=0 required-trigger-id=null
  AddByName resource-id=["a"]
  SelectAgentByName agent-id="boss"
  LinkToAgent role-id=["Manager"]
  UnlinkFromAgent role-id=["Manager"])",
     {{8, 4148, "boss"}, {8, 4148, "boss"}},
     [](InterpreterFixture &f) { EXPECT_EQ(f.structure->locateResource("a")->locateAgentLinks(
                                               f.structure->locateRole("Manager")),
                                           nullptr); }},
    {"CreateGroupSelectsTheGroupAsResourceAndAgent", R"(  CreateGroup group-type-id="NoSuchType" group-resource-id="g0"
  CreateGroup group-type-id="TestGroup" group-resource-id="g1")",
     {{8, 4240, "NoSuchType"}},
     [](InterpreterFixture &f) {
       // The unknown group type fails before anything is created or selected; "g1" then becomes
       // the sole selection.
       EXPECT_EQ(f.selected(), Strings{"g1"});
       EXPECT_EQ(f.context->getNumberOfSelectedAgents(), 1U);
       EXPECT_EQ(f.structure->locateResource("g1")->getNatureId().getText(), IString("TestGroup"));
       EXPECT_EQ(f.structure->locateResource("g0"), nullptr);
     }},
    {"CreateAgentSelectsTheProxyInItsOwnSource", R"(  CreateAgent agent-id="ag"
  CreateAgent agent-id="a")",
     {{8, 4232, "a"}},
     [](InterpreterFixture &f) {
       ZelResource *proxy = f.structure->locateResource("ag");
       ASSERT_NE(proxy, nullptr);
       // The open update is for "S", yet the proxy is not filed under it. The second CreateAgent
       // fails with 4232 because "a" already names a resource, and the selection stays on "ag".
       EXPECT_EQ(proxy->getConfigSource(), f.structure->locateConfigSource("ExternalAgents"));
       EXPECT_EQ(f.selected(), Strings{"ag"});
       EXPECT_EQ(f.context->getNumberOfSelectedAgents(), 1U);
     }},
    {"LinkToAgentStopsAtTheFirstMissingRole", R"(  AddAgentRole role-id="Manager" shared=SHARED disconnect-order-id=0 required-trigger-id=null
  CreateAgent agent-id="ag"
  ClearResourceSelection
  AddByName resource-id=["a", "b"]
  LinkToAgent role-id=["Manager", "Nobody"])",
     {{8, 4116, "Nobody"}},
     [](InterpreterFixture &f) {
       ZelAgent::Role *manager = f.structure->locateRole("Manager");
       // Counts links instead of naming the linked resource, so the test does not depend on the
       // order of the selection. The first resource is linked to Manager, then Nobody stops the
       // whole instruction before the other resource is reached, which gives 1; going role by role
       // would give 2.
       const unsigned linked = (f.structure->locateResource("a")->locateAgentLinks(manager) != nullptr ? 1U : 0U) +
                               (f.structure->locateResource("b")->locateAgentLinks(manager) != nullptr ? 1U : 0U);
       EXPECT_EQ(linked, 1U);
     }},
    {"UnlinkFromAgentWarnsAndGoesOn", R"(  AddAgentRole role-id="Manager" shared=SHARED disconnect-order-id=0 required-trigger-id=null
  CreateAgent agent-id="ag"
  ClearResourceSelection
  AddByName resource-id=["a"]
  LinkToAgent role-id=["Manager"]
  AddByName resource-id=["b"]
  UnlinkFromAgent role-id=["Nobody", "Manager"])",
     {{4, 4116, "Nobody"}, {4, 4116, "Nobody"}, {4, 4180, "b -> Manager(ag)"}},
     [](InterpreterFixture &f) {
       // Two resources and two roles make four pairs. Nobody is reported for both resources, "b"
       // has no Manager link to lose, and the fourth pair is this link, removed in spite of the
       // warnings around it.
       EXPECT_EQ(f.structure->locateResource("a")->locateAgentLinks(f.structure->locateRole("Manager")), nullptr);
     }},
};

TEST_P(StructureDefinitionTest, ProgramChangesTheModel) {
  const Program &program = GetParam();
  // A true result does not mean that the instructions succeeded, since programs that report errors
  // pass here too; the reports have to be compared separately.
  ASSERT_TRUE(runMain(std::string("  UpdateConfiguration update-mode=COMPLETE config-source-id=\"S\"\n") +
                      program.body));
  EXPECT_EQ(sorted(reports()), sorted(program.reports));
  // No program completes its update, so the check sees the model before a completion could delete
  // anything.
  program.check(*this);
}

INSTANTIATE_TEST_SUITE_P(Programs, StructureDefinitionTest, ::testing::ValuesIn(cv_programs),
                         [](const ::testing::TestParamInfo<Program> &info) { return info.param.name; });

// Uses the plain fixture, so neither the prepared objects nor an open update exist.
TEST_F(InterpreterFixture, TriggerLinksNeedAnOpenUpdateAlsoToBeRemoved) {
  resource("r");
  ASSERT_TRUE(runMain(R"(  AddByName resource-id=["r"]
  UnlinkFromTrigger trigger-id=["t"])"));
  // Trigger "t" does not exist either, but the missing update is reported in place of the 4176
  // that an unknown link would give.
  EXPECT_EQ(reports(), (std::vector<Report>{{8, 4204, ""}}));
}

}  // namespace
