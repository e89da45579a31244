/*
 * Checks how configuration updates open, complete and replace what a source owns, how global
 * procedures are stored, queued and run, and how runs are bounded and outgoing messages published.
 * Tests call runMain several times on one structure and context, so an update opened by one run
 * stays open for the next until it is completed or its source is deleted, while reports() covers
 * the latest run alone. A procedure runs only if it was queued with addForEvaluation before a
 * program reaches Evaluate.
 */
#include <string>
#include <vector>

#include "engine/interpreters/tests/InterpreterFixture.h"
#include "engine/language/RunBounds.h"

namespace {

using Strings = std::vector<std::string>;

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class UpdaterInterpreterTest : public InterpreterFixture {};

TEST_F(UpdaterInterpreterTest, DefinitionsNeedAnOpenConfigurationUpdate) {
  ASSERT_TRUE(runMain("  CreateResource resource-id=\"early\""));
  EXPECT_EQ(reports(), (std::vector<Report>{{8, 4204, ""}}));
  EXPECT_EQ(structure->locateResource("early"), nullptr);

  ASSERT_TRUE(runMain(R"(  UpdateConfiguration update-mode=COMPLETE config-source-id="S"
  CreateResource resource-id="a"
  CreateResource resource-id="b")"));
  EXPECT_TRUE(reports().empty());
  // Each creation replaces the selection, so "a" is no longer in it.
  EXPECT_EQ(selected(), Strings{"b"});
  ZelConfig::Source *source = structure->getUpdateConfigSource();
  ASSERT_NE(source, nullptr);
  // New objects belong to the source under update, which later decides whether a completion or a
  // deletion takes them away.
  EXPECT_EQ(structure->locateResource("a")->getConfigSource(), source);

  // The update stays open across work items; a second one is refused.
  ASSERT_TRUE(runMain(R"(  UpdateConfiguration update-mode=PARTIAL config-source-id="T"
  CompleteConfiguration)"));
  // CompleteConfiguration closes the update of "S" left open by the previous run. The refused one
  // for "T" neither replaced it nor left a source behind.
  EXPECT_EQ(reports(), (std::vector<Report>{{8, 4248, ""}}));
  EXPECT_EQ(structure->getUpdateConfigSource(), nullptr);
  EXPECT_EQ(structure->locateConfigSource("T"), nullptr);
}

// The source owns a and b after the first run and a, b and c after the partial one. The last
// complete update defines only a, so its completion deletes b and c.
TEST_F(UpdaterInterpreterTest, ACompleteUpdateDeletesWhatWasNotDefinedAgain) {
  ASSERT_TRUE(runMain(R"(  UpdateConfiguration update-mode=COMPLETE config-source-id="S"
  CreateResource resource-id="a"
  CreateResource resource-id="b"
  CompleteConfiguration)"));
  ASSERT_TRUE(runMain(R"(  UpdateConfiguration update-mode=PARTIAL config-source-id="S"
  CreateResource resource-id="c"
  CompleteConfiguration)"));
  // A partial update adds to the source and keeps what it does not mention.
  EXPECT_NE(structure->locateResource("b"), nullptr);
  ASSERT_TRUE(runMain(R"(  UpdateConfiguration update-mode=COMPLETE config-source-id="S"
  CreateResource resource-id="a"
  CompleteConfiguration)"));
  EXPECT_NE(structure->locateResource("a"), nullptr);
  EXPECT_EQ(structure->locateResource("b"), nullptr);
  // Coming from a partial update gives no protection: "c" belongs to the same source and was not
  // defined again.
  EXPECT_EQ(structure->locateResource("c"), nullptr);
  EXPECT_TRUE(reports().empty());
}

// Defining an object under "T" takes it away from "S". Without that move, deleting "S" at the end
// would delete both objects with it.
TEST_F(UpdaterInterpreterTest, AnObjectDefinedAgainMovesToTheSourceUnderUpdate) {
  ASSERT_TRUE(runMain(R"(  UpdateConfiguration update-mode=COMPLETE config-source-id="S"
  CreateResource resource-id="a"
  AddRelationshipClass class-id="C" relationships=[("DependsOn", 0)]
  CompleteConfiguration
  UpdateConfiguration update-mode=PARTIAL config-source-id="T"
  CreateResource resource-id="a"
  AddRelationshipClass class-id="C" relationships=[("DependsOn", 1)]
  CompleteConfiguration
  DeleteConfiguration configuration-id="S")"));
  EXPECT_TRUE(reports().empty());
  ZelConfig::Source *t = structure->locateConfigSource("T");
  ASSERT_NE(structure->locateResource("a"), nullptr);
  EXPECT_EQ(structure->locateResource("a")->getConfigSource(), t);
  ASSERT_NE(structure->locateRelationshipClass("C"), nullptr);
  // Relationship classes change their owner in the same way as resources.
  EXPECT_EQ(structure->locateRelationshipClass("C")->getConfigSource(), t);
}

TEST_F(UpdaterInterpreterTest, DeletingTheSourceUnderUpdateCompletesItFirst) {
  ASSERT_TRUE(runMain(R"(  UpdateConfiguration update-mode=COMPLETE config-source-id="S"
  CreateResource resource-id="a"
  DeleteConfiguration configuration-id="S"
  CompleteConfiguration
  DeleteConfiguration configuration-id="never")"));
  // Deleting "S" closes its update, so the CompleteConfiguration after it finds none open and
  // fails with 4204. An unknown source is only a warning.
  EXPECT_EQ(reports(), (std::vector<Report>{{8, 4204, ""}, {4, 4252, "never"}}));
  EXPECT_EQ(structure->locateResource("a"), nullptr);
  EXPECT_EQ(structure->locateConfigSource("S"), nullptr);
}

TEST_F(UpdaterInterpreterTest, SelectionChecksWarnOrFailAsTheInstructionSays) {
  // The role has to exist so that the second LinkToAgent can fail on nothing but the empty agent
  // selection.
  structure->createRole("Manager", 0, 0);
  resource("r");
  ASSERT_TRUE(runMain(R"(  DestroyResource
  LinkToAgent role-id=["Manager"]
  AddByName resource-id=["r"]
  LinkToAgent role-id=["Manager"]
  DestroySchedule schedule-id="s")"));
  // The first two warnings are for the missing resource selection, the third for the missing agent
  // selection. No update is open here, yet neither DestroyResource nor LinkToAgent reports 4204
  // for it, so the empty selection is what they report.
  EXPECT_EQ(reports(), (std::vector<Report>{{4, 4100, ""}, {4, 4100, ""}, {4, 4112, ""}, {8, 4264, ""}}));
}

TEST_F(UpdaterInterpreterTest, FootprintKeepsTheLastTextAsItsOwnCopy) {
  ASSERT_TRUE(runMain(R"(  Footprint text="first"
  Footprint text="second")"));
  ASSERT_NE(context->getFootprint(), nullptr);
  EXPECT_STREQ(context->getFootprint(), "second");
  std::string text = "from a caller";
  context->setFootprintCopy(text.c_str());
  // Overwrites the caller's string after the call; a context that had kept the pointer would not
  // show the old text any more.
  text.assign("changed");
  EXPECT_STREQ(context->getFootprint(), "from a caller");
}

TEST_F(UpdaterInterpreterTest, GlobalProceduresAreAddedAndRemovedByName) {
  ASSERT_TRUE(runMain(R"(  AddGlobalProcedure procedure-id="early" evaluationrank=0
  end
  UpdateConfiguration update-mode=COMPLETE config-source-id="S"
  AddGlobalProcedure procedure-id="P1" evaluationrank=0
    ClearResourceSelection
  end
  AddGlobalProcedure procedure-id="P2" evaluationrank=1
    ClearResourceSelection
  end
  AddGlobalProcedure procedure-id="P3" evaluationrank=0
    ClearResourceSelection
  end
  CompleteConfiguration)"));
  // The refused procedure "early" gives this one report, and the run goes on behind its end line
  // with the instructions that follow.
  EXPECT_EQ(reports(), (std::vector<Report>{{8, 4204, ""}}));
  ASSERT_NE(structure->locateProcedure("P2"), nullptr);
  EXPECT_EQ(structure->locateProcedure("P2")->getEvaluationRank(), 1U);
  // The update is already completed, so removal does not need an open one. "P9" stands between two
  // existing names to show that a missing name warns and the rest of the list is still handled.
  ASSERT_TRUE(runMain("  RemoveGlobalProcedure procedure-id=[\"P1\", \"P9\", \"P3\"]"));
  EXPECT_EQ(reports(), (std::vector<Report>{{4, 4144, "P9"}}));
  EXPECT_EQ(structure->locateProcedure("P1"), nullptr);
  EXPECT_NE(structure->locateProcedure("P2"), nullptr);
  EXPECT_EQ(structure->locateProcedure("P3"), nullptr);
}

TEST_F(UpdaterInterpreterTest, EvaluateRunsQueuedGlobalProceduresOnTheContext) {
  ASSERT_TRUE(runMain(R"(  UpdateConfiguration update-mode=COMPLETE config-source-id="S"
  CreateResource resource-id="r"
  AddGlobalProcedure procedure-id="Mark" evaluationrank=0
    Footprint text="ran"
  end
  CompleteConfiguration)"));
  // Queues the procedure together with the resource it is to run for; defining it is not enough to
  // make Evaluate run it.
  structure->locateProcedure("Mark")->addForEvaluation(structure->locateResource("r"));
  ASSERT_TRUE(runMain(R"(  Evaluate
  SetClusterName cluster-name="after")"));
  EXPECT_STREQ(context->getFootprint(), "ran");
  // The procedure ran with its resource as the only selected one.
  EXPECT_EQ(selected(), Strings{"r"});
  // The structure must let go of the context once the evaluation is over.
  EXPECT_EQ(structure->getCurrentContext(), nullptr);
}

TEST_F(UpdaterInterpreterTest, GlobalProceduresNameObjectsByInternedHandles) {
  ZelResource *a = resource("a");
  ZelResource *b = resource("b");
  // This value matches the pattern "^on" in the procedure, so "b" passes the filter and the branch
  // for an empty selection is not taken.
  b->setVar("state", 1, "online");
  a->addRelationship("DependsOn", b->getId().getHandle(), b);
  // The update is left open on purpose of the next run: the procedure creates a resource when it
  // is evaluated, and that needs an open update.
  ASSERT_TRUE(runMain(R"(  UpdateConfiguration update-mode=PARTIAL config-source-id="S"
  AddGlobalProcedure procedure-id="P" evaluationrank=0
    AddByRelationship includingsubrels=WITHOUT-SUBRELS depth=ONLY-CHILDREN relationships=[("DependsOn", 0)]
    FilterByTxtVariable variables=[("state", "^on")]
    Branch condition=NO-RESOURCES-SELECTED label-id=null
    SetClusterName cluster-name="from P"
    CreateResource resource-id="made by P"
    AddRelationship relationship-id="DependsOn" supporting-resource-id="b"
    RemoveGlobalProcedure procedure-id=["nothing"]
  end)"));
  ASSERT_TRUE(reports().empty());
  structure->locateProcedure("P")->addForEvaluation(a);
  // Evaluate has to come before the completion, otherwise CreateResource inside the procedure
  // would be refused with 4204.
  ASSERT_TRUE(runMain("  Evaluate\n  CompleteConfiguration"));
  // The removal is the last instruction of the procedure, so its warning also shows that the
  // procedure ran to its end.
  EXPECT_EQ(reports(), (std::vector<Report>{{4, 4144, "nothing"}}));
  EXPECT_EQ(structure->getClusterName().getText(), IString("from P"));
  ZelResource *made = structure->locateResource("made by P");
  ASSERT_NE(made, nullptr);
  ASSERT_NE(made->locateRelationship(ZelRelationship::FORWARD, "DependsOn"), nullptr);
  // CreateResource left the new resource as the only selected one, so the relationship starts
  // there. Its supporter "b" already exists, which makes the link whole from the start.
  EXPECT_FALSE(made->locateRelationship(ZelRelationship::FORWARD, "DependsOn")->locateFirstLink()->isBroken());
}

TEST_F(UpdaterInterpreterTest, RunsAreBoundedOnEveryRoad) {
  const ZelDataVector::Word stepLimit = ZelPCode::reasonInfo(ZelPCode::rsnStepLimitExceeded).uReasonCode;
  // The bound starts afresh with each run: the endless loop uses up all 500 steps, and the next
  // run can still define "Spin".
  context->setStepLimit(500);
  ASSERT_TRUE(runMain(R"(top:
  Branch condition=UNCONDITIONAL label-id="top")"));
  // A run that hits the bound still returns true from runMain; the failure shows in the context as
  // code 12, a work item error.
  EXPECT_EQ(context->getRetCode(), 12U);
  EXPECT_EQ(context->getRetCodeReason(), stepLimit);

  // A global procedure that the evaluation runs shares the bound of the run that asked for
  // the evaluation.
  ASSERT_TRUE(runMain(R"(  UpdateConfiguration update-mode=COMPLETE config-source-id="S"
  CreateResource resource-id="r"
  AddGlobalProcedure procedure-id="Spin" evaluationrank=0
  again:
    Branch condition=UNCONDITIONAL label-id="again"
  end
  CompleteConfiguration)"));
  structure->locateProcedure("Spin")->addForEvaluation(structure->locateResource("r"));
  ASSERT_TRUE(runMain(R"(  Evaluate
  SetClusterName cluster-name="not reached")"));
  EXPECT_EQ(context->getRetCode(), 12U);
  EXPECT_EQ(context->getRetCodeReason(), stepLimit);
  // The bound ends the whole work item and not just the procedure, so the instruction after
  // Evaluate never ran.
  EXPECT_TRUE(structure->getClusterName().isNull());
}

TEST_F(UpdaterInterpreterTest, OnlyEventVectorsWithDataArePublished) {
  using OutMsg = ZelAgentProxyOutMsg;
  ZelAgentProxyOutMsgs *holder = context->getAgentProxyOutMsgs();
  // Constructing a message with the holder enters it in the holder's list, so callers may drop the
  // returned pointer. Length 0 passes a null buffer.
  auto make = [holder](OutMsg::ContentsType type, unsigned length) {
    return new OutMsg("agent", length != 0 ? new unsigned char[length]() : nullptr, length, type, holder);
  };
  make(OutMsg::ORDERS, 16);
  make(OutMsg::EVENTS, 0);
  make(OutMsg::EVENTS, 16);
  make(OutMsg::MESSAGES, 16);
  delete make(OutMsg::EVENTS, 16);  // leaves the list itself
  context->sendAgentProxyOutMsgs();
  // Four messages are left after the deletion: orders, empty events, events with 16 bytes and
  // plain messages. Just the third counts as published.
  EXPECT_EQ(test_bridge::calls().publishedEvents, 1U);
  // Sending empties the list, including the messages that were not published as events.
  EXPECT_EQ(holder->getFirstAgentProxyOutMsg(), nullptr);

  make(OutMsg::EVENTS, 16);
  context->reset();
  EXPECT_EQ(holder->getFirstAgentProxyOutMsg(), nullptr);
  // The counter still holds the 1 from the earlier send, so reset dropped the waiting event vector
  // without publishing it.
  EXPECT_EQ(test_bridge::calls().publishedEvents, 1U);
}

}  // namespace
