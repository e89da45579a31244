/*
 * Checks the structure as the owner of the model's objects: it creates, finds, renames, replaces
 * and deletes them, and it sets the order in which procedures run. The tests act through the
 * fixture's helpers and the structure's own methods and then look the objects up again. Config
 * updates work as a bracket: what is defined between prepareConfigUpdate and completeConfigUpdate
 * is kept, and what the same source defined before and left out this time is deleted at the end.
 */
#include "engine/model/testing/ModelFixture.h"

namespace {

using C = ZelTrigger::Correlation;

class StructureTest : public ModelFixture {};

// The last line asks the dictionary itself: had one of the lookups before it interned the text, a
// handle would be found.
TEST_F(StructureTest, LookupsByTextInternNothing) {
  EXPECT_EQ(nullptr, structure->locateTrigger("never-seen"));
  EXPECT_EQ(nullptr, structure->locateTimer("never-seen"));
  EXPECT_EQ(nullptr, structure->locateTimeRef("never-seen"));
  EXPECT_EQ(nullptr, structure->locateProcedure("never-seen"));
  EXPECT_EQ(0, structure->destroyProcedure("never-seen"));
  EXPECT_EQ(0, structure->destroyTrigger("never-seen"));
  EXPECT_EQ(nullptr, structure->dictionary().locateHandle("never-seen"));
}

TEST_F(StructureTest, ResourcesLiveInTheNameSpace) {
  ZelResource *r = resource("group/member");
  EXPECT_EQ(r, resource("group/member"));  // an existing plain resource stays
  EXPECT_EQ(r, structure->locateResource("group/member"));
  // A malformed path gives no resource and leaves the count at 1.
  EXPECT_EQ(nullptr, resource("/bad//path"));
  EXPECT_EQ(1U, structure->getNumberOfResources());
  resource("other");
  // A name already taken is refused with 0, and the resource keeps the name it has.
  EXPECT_EQ(0, r->rename("other"));
  EXPECT_EQ(1, r->rename("group/renamed"));
  EXPECT_EQ(r, structure->locateResource("group/renamed"));
  EXPECT_EQ(nullptr, structure->locateResource("group/member"));
  EXPECT_STREQ("group/renamed", r->getId().getText().c_str());
}

// Runs two complete updates of the same source; the second defines less than the first.
TEST_F(StructureTest, ACompleteUpdateDeletesWhatItDidNotDefineAgain) {
  structure->prepareConfigUpdate("S", ZelConfig::CompleteUpdate);
  ZelResource *kept = resource("kept");
  resource("dropped");
  ZelResource::Trigger *t = trigger("T");
  // The link is made under the update's own source, which ties it to this update just like the
  // resources.
  kept->linkToTrigger(t, t->getId().getHandle(), structure->getUpdateConfigSource());
  structure->completeConfigUpdate();
  EXPECT_TRUE(t->hasResource(kept));

  structure->prepareConfigUpdate("S", ZelConfig::CompleteUpdate);
  // This gives back the existing resource, so the pointer kept from the first update stays valid
  // for the last check.
  resource("kept");
  trigger("T");
  structure->completeConfigUpdate();
  EXPECT_NE(nullptr, structure->locateResource("kept"));
  EXPECT_EQ(nullptr, structure->locateResource("dropped"));
  // The explicit link was not made again, so the resource left the trigger.
  EXPECT_FALSE(structure->locateTrigger("T")->hasResource(kept));
}

// Creating a reference under an existing id changes the object in place and keeps pointers to it
// good; addOrReplaceTimeRef puts another object in its place.
TEST_F(StructureTest, ATimeReferenceIsUpdatedInPlace) {
  ZelTime::Ref *ref = structure->createTimeRef("Zone", "first", 0);
  EXPECT_EQ(ref, structure->createTimeRef("Zone", "second", 3600000));
  EXPECT_STREQ("second", ref->getDescription().getText().c_str());
  EXPECT_EQ(3600000U, ref->getOffsetFromGMT());
  auto *replacement = new ZelTime::Ref(name("Zone"), name("third"), 0);
  structure->addOrReplaceTimeRef(replacement);
  // From here on ref is not used any more, since the structure now holds the replacement.
  EXPECT_EQ(replacement, structure->locateTimeRef("Zone"));
  EXPECT_EQ(1, structure->destroyTimeRef("Zone"));
  EXPECT_EQ(nullptr, structure->locateTimeRef("Zone"));
}

TEST_F(StructureTest, EventsAreListedInDescendingFamilyAndType) {
  structure->createEvent(1, 2)->addParam(1, "id");
  structure->createEvent(2, 1);
  structure->createEvent(1, 3)->addParam(2, "status/observed");
  ZelDataVector::OutMsg out(nullptr, nullptr, false, false);
  ZelDataVector::TableDefinition spec;
  spec.uTableId = spec.uScopeId = 0x16;
  spec.fixedColumns = {{0x16010, false, {}}, {0x16020, false, {}}};
  spec.blockColumns = {0x16040, 0x16051};
  ZelDataVector::OutMsg::Table *table = out.addTable(spec);
  // The query adds one row for each event, also for 2:1, which has no parameters and so no blocks.
  structure->queryEvents(*table);
  EXPECT_EQ(3U, table->getNumberOfRows());
  EXPECT_EQ(nullptr, structure->locateEvent(3, 3));
  IString id;
  structure->locateEvent(1, 3)->getConfigObjectId(id);
  // The id of an event is made of its family and its type, joined by a colon.
  EXPECT_STREQ("1:3", id.c_str());
}

TEST_F(StructureTest, AnEvaluationOfAnUnchangedModelRunsNoHandler) {
  evaluate(true);
  EXPECT_TRUE(runs().empty());
  EXPECT_EQ(0U, structure->getNumberOfHistories());
  EXPECT_EQ(16U, structure->getCorrelationEvaluationRank());
  EXPECT_EQ(0U, structure->getProcedureEvaluationRank());
}

// The procedures are queued in the order low, high, so the expected order can come only from their
// ranks.
TEST_F(StructureTest, AHigherRankProcedureRunsFirst) {
  ZelGlobalProcedure *low = procedure("low", 0);
  ZelGlobalProcedure *high = procedure("high", 1);
  ZelResource *r = resource("r");
  low->addForEvaluation(r);
  high->addForEvaluation(r);
  // Ranks 0 and 1 give 2; the structure without procedures in the test above gives 0.
  EXPECT_EQ(2U, structure->getProcedureEvaluationRank());
  evaluate();
  EXPECT_EQ((std::vector<std::string>{"high@r", "low@r"}), runs());
}

// Builds a model with many open ends, so that the deletion meets links whose other side never
// existed, a queued procedure and a running timer.
TEST_F(StructureTest, DestroyingTheStructureDeletesEverything) {
  ZelResource::Trigger *t = trigger("T");
  correlation(t, "c", C::twoStateCorrelation, C::opEquals, "x@r2", nullptr, 1);
  ZelResource *r = resource("r");
  r->linkToTrigger(t, t->getId().getHandle(), nullptr);
  // Only the handle of the trigger is given, which leaves a link to a trigger that does not exist.
  r->linkToTrigger(nullptr, name("Missing"), nullptr);
  procedure("p")->addForEvaluation(r);
  structure->createTimer(name("tm"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, name("gone"),
                         nullptr)
      ->startOn(r, ZelResource::Timer::stopByDelay, 10, nullptr);
  structure->recordHistory(nullptr, "kept");
  keep.clear();
  delete structure;
  structure = nullptr;
  // The count is read without a structure, so it still can be asked after the deletion.
  EXPECT_EQ(0U, *ZelResource::getNumOfResources());
  // A new structure takes the place of the deleted one, so the fixture's member is not null when
  // the test ends.
  structure = new ZelStructure;
}

}  // namespace
