/*
 * Checks when the actions of a rule or trigger are queued, withdrawn and run as results flip, as
 * links come and go, and as procedures, triggers and resources are destroyed and made again. SetUp
 * builds trigger T with one rule on x, member() links a resource to T, and evaluate() works off
 * what has been queued. Each read of runs() is expected to show only the runs since the previous
 * one, written as procedure@resource.
 */
#include "engine/model/testing/ModelFixture.h"

namespace {

using C = ZelTrigger::Correlation;

class ActionsTest : public ModelFixture {
 protected:
  // A two-state rule x == 1 with actions "up" (true) and "down" (false) on trigger T.
  void SetUp() override {
    up = procedure("up");
    down = procedure("down");
    t = trigger("T");
    rule = correlation(t, "rule", C::twoStateCorrelation, C::opEquals, "x", nullptr, 1);
    rule->setAction(1, up, up->getActionId().getHandle());
    rule->setAction(0, down, down->getActionId().getHandle());
  }
  // The link is made under no config source, so an unlink that should undo it passes null as its
  // source too.
  ZelResource *member(const char *id) {
    ZelResource *r = resource(id);
    r->linkToTrigger(t, t->getId().getHandle(), nullptr);
    return r;
  }
  ZelGlobalProcedure *up = nullptr;
  ZelGlobalProcedure *down = nullptr;
  ZelResource::Trigger *t = nullptr;
  C *rule = nullptr;
};

TEST_F(ActionsTest, ActionsRunOnResultFlipsOncePerResource) {
  ZelResource *a = member("a");
  ZelResource *b = member("b");
  evaluate();
  EXPECT_TRUE(runs().empty());  // the first false result writes nothing
  a->setVarInt("x", 1);
  b->setVarInt("x", 1);
  evaluate();
  // Only the number of runs is compared, which leaves open whether a or b goes first.
  EXPECT_EQ((std::vector<std::string>{"up@a", "up@b"}.size()), runs().size());
  // b keeps x at 1, so its result does not flip and only a gets the down action.
  a->setVarInt("x", 0);
  evaluate();
  EXPECT_EQ(std::vector<std::string>{"down@a"}, runs());
}

TEST_F(ActionsTest, AFlipBackBeforeTheActionRanCancelsIt) {
  ZelResource *a = member("a");
  a->setVarInt("x", 1);
  evaluate();
  // Takes up@a off the record, so that the empty check at the end covers later runs only.
  runs();
  // The result goes to 0 and back to 1 before the down action ran: nothing runs.
  a->setVariable(rule->getVariable(), 0, static_cast<ZelImmStr::Handle *>(nullptr), rule);
  // Writing the rule's result variable directly, with the rule as the writer, queues down without
  // an evaluation. x itself stays 1 throughout, so the last evaluate() finds no flip of its own.
  EXPECT_TRUE(down->addedForEvaluation(a));
  a->setVariable(rule->getVariable(), 1, static_cast<ZelImmStr::Handle *>(nullptr), rule);
  EXPECT_FALSE(down->addedForEvaluation(a));
  EXPECT_FALSE(up->addedForEvaluation(a));
  evaluate();
  EXPECT_TRUE(runs().empty());
}

TEST_F(ActionsTest, ThreeStateUndeterminedWithdrawsBothActions) {
  C *three = correlation(t, "three", C::threeStateCorrelation, C::opEquals, "y", nullptr, 1);
  three->setAction(1, up, up->getActionId().getHandle());
  three->setAction(0, down, down->getActionId().getHandle());
  ZelResource *a = resource("a");
  // Three-state results are 0 for undetermined, 1 for false and 2 for true, while the action slots
  // stay 1 for true and 0 for false. Writing 2 therefore queues up from slot 1.
  a->setVariable(three->getVariable(), 2, static_cast<ZelImmStr::Handle *>(nullptr), three);
  EXPECT_TRUE(up->addedForEvaluation(a));
  a->setVariable(three->getVariable(), 1, static_cast<ZelImmStr::Handle *>(nullptr), three);
  // up had not run yet when the result went from 2 to 1, so the flip withdraws it and does not
  // queue down in its place.
  EXPECT_FALSE(up->addedForEvaluation(a));
  EXPECT_FALSE(down->addedForEvaluation(a));
  a->setVariable(three->getVariable(), 2, static_cast<ZelImmStr::Handle *>(nullptr), three);
  // The reset returns the result to undetermined, which withdraws the up queued by the 2 just
  // written.
  a->resetVariable(three->getVariable(), three);
  EXPECT_FALSE(up->addedForEvaluation(a));
  EXPECT_FALSE(down->addedForEvaluation(a));
}

TEST_F(ActionsTest, AProcedureQueuedTwiceForOneResourceRunsOnceAndForADeletedOneRunsForNobody) {
  ZelResource *a = resource("a");
  ZelResource *b = resource("b");
  up->addForEvaluation(a);
  up->addForEvaluation(a);
  up->addForEvaluation(b);
  evaluate();
  EXPECT_EQ(2U, runs().size());
  down->addForEvaluation(a);
  structure->destroyResource(a);
  // The rank stays 1 although nobody is left to run down for; the next evaluate() brings it to 0
  // without a run.
  EXPECT_EQ(1U, structure->getProcedureEvaluationRank());
  evaluate();
  EXPECT_TRUE(runs().empty());
  EXPECT_EQ(0U, structure->getProcedureEvaluationRank());
}

TEST_F(ActionsTest, OwnersWaitForMissingActionsByName) {
  C *c = correlation(t, "c", C::twoStateCorrelation, C::opEquals, "x", nullptr, 1);
  // An id without a procedure leaves the slot broken until a procedure of that name is created.
  // Both slots wait for the same name here, and one creation has to fill both.
  c->setAction(1, nullptr, name("later"));
  c->setAction(0, nullptr, name("later"));
  EXPECT_TRUE(c->hasBrokenAction(0));
  EXPECT_TRUE(c->hasBrokenAction(1));
  ZelGlobalProcedure *later = procedure("later");
  EXPECT_EQ(later, c->getAction(0));
  EXPECT_EQ(later, c->getAction(1));
  structure->destroyProcedure("later");
  EXPECT_EQ(nullptr, c->getAction(1));
  // The slot keeps the id after its procedure is destroyed, which is what lets a new procedure of
  // that name fill it again.
  EXPECT_STREQ("later", c->getActionId(1).getText().c_str());
  later = procedure("later");
  EXPECT_EQ(later, c->getAction(1));
  c->setAction(1, later, name("later"));  // the same id: nothing changes
  EXPECT_EQ(later, c->getAction(1));
  EXPECT_EQ(0, structure->destroyProcedure("never"));
  EXPECT_EQ(0, structure->addProcedure(later, 0));
}

TEST_F(ActionsTest, ExplicitLinksCountPerSourceAndTheLastUnlinkRunsTheSlotZeroAction) {
  t->setAction(1, up, up->getActionId().getHandle());
  t->setAction(0, down, down->getActionId().getHandle());
  ZelConfig::Source *s1 = structure->locateOrAddConfigSource("S1");
  ZelConfig::Source *s2 = structure->locateOrAddConfigSource("S2");
  ZelResource *a = resource("a");
  a->linkToTrigger(t, t->getId().getHandle(), s1);
  a->linkToTrigger(t, t->getId().getHandle(), s1);
  a->linkToTrigger(t, t->getId().getHandle(), s2);
  // Usage counts sources, not calls: S1 linked twice and S2 once, which makes 2.
  EXPECT_EQ(2U, a->locateTriggerLinks(t->getId().getHandle())->getExplicitUsage());
  evaluate();
  EXPECT_EQ(std::vector<std::string>{"up@a"}, runs());
  EXPECT_EQ(1, a->unlinkFromTrigger("T", s1));
  EXPECT_TRUE(t->hasResource(a));
  EXPECT_EQ(1, a->unlinkFromTrigger("T", s2));
  EXPECT_FALSE(t->hasResource(a));
  evaluate();
  EXPECT_EQ(std::vector<std::string>{"down@a"}, runs());
  EXPECT_EQ(0, a->unlinkFromTrigger("T", s2));
  EXPECT_EQ(0, a->unlinkFromTrigger("never-interned", s2));
}

TEST_F(ActionsTest, TriggerLinksWaitForTheTriggerAcrossDeleteAndRedefine) {
  ZelResource *a = resource("a");
  // Without a trigger the link is kept under the id alone, as broken, and completes when the
  // trigger appears.
  a->linkToTrigger(nullptr, name("Later"), nullptr);
  EXPECT_TRUE(a->locateTriggerLinks(name("Later"))->isBroken());
  ZelResource::Trigger *later = trigger("Later");
  later->setAction(1, up, up->getActionId().getHandle());
  later->setAction(0, down, down->getActionId().getHandle());
  // The link completed when the trigger was created, before its actions were set.
  EXPECT_TRUE(later->hasResource(a));
  structure->destroyTrigger("Later");
  EXPECT_TRUE(a->locateTriggerLinks(name("Later"))->isBroken());
  later = trigger("Later");
  later->setAction(1, up, up->getActionId().getHandle());
  EXPECT_TRUE(later->hasResource(a));
  evaluate();
  // down was queued when the first Later was destroyed. Neither Later had its actions when its
  // link completed, so up is not run.
  EXPECT_EQ(std::vector<std::string>{"down@a"}, runs());
}

TEST_F(ActionsTest, ARequiredTriggerLinksTheMembersImplicitly) {
  ZelResource::Trigger *req = trigger("Req");
  rule->addRequiredTrigger("Req");
  ZelResource *a = member("a");
  EXPECT_TRUE(req->hasResource(a));
  // Membership in T is what links a to Req, and this counts as implicit usage. When a leaves T the
  // usage ends and Req loses it as well.
  EXPECT_EQ(1U, a->locateTriggerLinks(req->getId().getHandle())->getImplicitUsage());
  a->unlinkFromTrigger(t->getId().getHandle(), nullptr);
  EXPECT_FALSE(req->hasResource(a));

  rule->addRequiredTrigger("Missing");
  ZelResource *b = member("b");
  ZelResource::Trigger *missing = trigger("Missing");
  EXPECT_TRUE(missing->hasResource(b));
  structure->destroyTrigger("Missing");
  // An implicit link to a destroyed trigger leaves no entry on the resource, unlike an explicit
  // one, which stays behind as broken.
  EXPECT_EQ(nullptr, b->locateTriggerLinks(name("Missing")));
}

}  // namespace
