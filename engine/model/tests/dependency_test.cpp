/*
 * Exercises conditions on the partners of a relationship and the dependencies that combine them on
 * the resource holding that relationship. Tests relate resources, create conditions through
 * online(), set "status" variables, call evaluate() and read the results back as variables: a
 * condition's result sits on the partner under "%fc:", a dependency's on the source under "%fd:".
 * A three-state result is 2 for true, 1 for false and 0 when it has been reset, while a two-state
 * result is 1 or 0. The tree of dependency levels behind a path is checked as well, including how
 * levels are shared, replaced and deleted.
 */
#include "engine/model/testing/ModelFixture.h"

namespace {

using Rel = ZelRelationship;
using Dependency = Rel::Dependency;

class DependencyTest : public ModelFixture {
 protected:
  // A condition on the partners of "DependsOn" that holds when their "status" is 1.
  Rel::Condition *online(const char *id, Correlation::StateModel model = Correlation::twoStateCorrelation,
                         const char *path = "DependsOn") {
    // A malformed path yields null, which is handed on to the caller, so the operator is added
    // only to a condition that exists. The operator code is passed shifted left by eight bits.
    Rel::Condition *condition = structure->getRelConTrigger().createCondition(id, path, Rel::FORWARD, model, 0);
    if (condition != nullptr) condition->addOperator(Correlation::opEquals << 8, "status", nullptr, 1, nullptr);
    return condition;
  }
  void relate(ZelResource *source, const char *relationship, const char *partner) {
    // The partner's name is enough to make the link: if no such resource exists yet, the link is
    // broken until one is created under that name.
    source->addRelationship(relationship, name(partner), structure->locateResource(partner));
  }
  // "a" related to "b", whose status is 1, and to "c", whose status is not.
  ZelResource *sourceOfTwo(const char *toHolding, const char *toFailing) {
    ZelResource *a = resource("a");
    resource("b")->setVarInt("status", 1);
    resource("c");
    relate(a, toHolding, "b");
    relate(a, toFailing, "c");
    return a;
  }
};

TEST_F(DependencyTest, AnAndDependencyHoldsWhenTheConditionHoldsOnEveryPartner) {
  ZelResource *a = resource("a");
  ZelResource *b = resource("b");
  ZelResource *c = resource("c");
  b->setVarInt("status", 1);
  relate(a, "DependsOn", "b");
  relate(a, "DependsOn", "c");
  // No dependency is created beforehand, so the condition brings its own top level, which combines
  // with AND and has three states.
  Rel::Condition *condition = online("up");
  ASSERT_NE(nullptr, condition);
  EXPECT_EQ(std::string("%fc:up/DependsOn"), condition->getId().getText().c_str());
  // Created FORWARD, the condition reports BACKWARD because it is evaluated on the partner, which
  // sees the relationship from its other end.
  EXPECT_EQ(Rel::BACKWARD, condition->getDirection());
  evaluate();
  EXPECT_EQ(1U, value(b, "%fc:up/DependsOn"));
  EXPECT_EQ(0U, value(c, "%fc:up/DependsOn"));
  EXPECT_EQ(1U, value(a, "%fd:up"));  // three-state false
  c->setVarInt("status", 1);
  evaluate();
  EXPECT_EQ(2U, value(a, "%fd:up"));  // three-state true
  b->setVarInt("status", 0);
  evaluate();
  EXPECT_EQ(1U, value(a, "%fd:up"));
}

TEST_F(DependencyTest, OrAndNumericDependenciesAggregateOverThePartners) {
  // The dependencies are created before the conditions of the same id, so that online() joins them
  // instead of getting the default AND level. With b at 1 and c at 0, OR gives 2 where AND would
  // give 1.
  structure->getRelDepTrigger().createDependency("any", Rel::FORWARD, Dependency::relOr,
                                                 Correlation::threeStateCorrelation, 1);
  // Adds up the condition results of the partners: 1 + 0 = 1 at first, then 1 + 1 = 2 once c holds
  // too.
  structure->getRelDepTrigger().createDependency("count", Rel::FORWARD, Correlation::opPlus << 8,
                                                 Correlation::numericCorrelation, 1);
  ZelResource *a = resource("a");
  resource("b")->setVarInt("status", 1);
  resource("c");
  relate(a, "DependsOn", "b");
  relate(a, "DependsOn", "c");
  online("any");
  online("count");
  evaluate();
  EXPECT_EQ(2U, value(a, "%fd:any"));
  EXPECT_EQ(1U, value(a, "%fd:count"));
  structure->locateResource("c")->setVarInt("status", 1);
  evaluate();
  EXPECT_EQ(2U, value(a, "%fd:count"));
}

TEST_F(DependencyTest, BrokenLinksDoNotHoldAndALostRelationshipResetsTheDependency) {
  ZelResource *a = resource("a");
  relate(a, "DependsOn", "missing");
  online("up");
  evaluate();
  EXPECT_EQ(1U, value(a, "%fd:up"));  // false: the only partner does not exist
  // Creating the resource mends the link by name; the relationship is not added again.
  ZelResource *missing = resource("missing");
  missing->setVarInt("status", 1);
  evaluate();
  EXPECT_EQ(2U, value(a, "%fd:up"));
  a->removeRelationship("DependsOn", missing->getId().getHandle(), 0);
  evaluate();
  // With no partner left the result is 0, not the 1 that stands for false. The condition's
  // variable on the former partner is cleared too, although its status is still 1.
  EXPECT_EQ(0U, value(a, "%fd:up"));
  EXPECT_EQ(0U, value(missing, "%fc:up/DependsOn"));
}

TEST_F(DependencyTest, ConditionsOfOneIdShareTheirTopLevelAndAMalformedPathIsRefused) {
  Rel::Condition *first = online("up", Correlation::twoStateCorrelation, "DependsOn/IfOnline");
  Rel::Condition *second = online("up", Correlation::twoStateCorrelation, "DependsOn/IfOffline");
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  // The top level is located by its bare id, while the levels below it are located by the full
  // "%fd:" name with the path.
  Dependency *top = structure->getRelDepTrigger().locateDependency(name("up"), Rel::FORWARD);
  ASSERT_NE(nullptr, top);
  // Each condition hangs on the last level of its path. Both paths start with "DependsOn", so the
  // tree is up, then one shared DependsOn, then IfOnline and IfOffline side by side.
  EXPECT_EQ(first->getDependency()->getParent(), second->getDependency()->getParent());
  EXPECT_EQ(top, first->getDependency()->getParent()->getParent());
  EXPECT_EQ(nullptr, online("bad", Correlation::twoStateCorrelation, "/DependsOn"));

  // The last condition under a path takes the unused levels of the path with it.
  Rel::Condition::cv_pConfigFactory->deleteConfigObject(first);
  // The second condition still needs the shared DependsOn level, so deleting the first one must
  // leave it in place.
  EXPECT_NE(nullptr, top->locateSubDependency(name("%fd:up/DependsOn")));
  Rel::Condition::cv_pConfigFactory->deleteConfigObject(second);
  EXPECT_EQ(nullptr, top->locateSubDependency(name("%fd:up/DependsOn")));
}

TEST_F(DependencyTest, SubRelationshipLevelsCombineUnderTheirParent) {
  ZelResource *a = sourceOfTwo("DependsOn/IfOnline", "DependsOn/IfOffline");
  online("up", Correlation::twoStateCorrelation, "DependsOn/IfOnline");
  online("up", Correlation::twoStateCorrelation, "DependsOn/IfOffline");
  evaluate();
  // The levels take the three states of their top-level dependency.
  EXPECT_EQ(2U, value(a, "%fd:up/DependsOn/IfOnline"));
  EXPECT_EQ(1U, value(a, "%fd:up/DependsOn/IfOffline"));
  // The AND of the two levels, 2 for b and 1 for c, is false. Once c holds as well, both are 2 and
  // so is the top.
  EXPECT_EQ(1U, value(a, "%fd:up"));
  structure->locateResource("c")->setVarInt("status", 1);
  evaluate();
  EXPECT_EQ(2U, value(a, "%fd:up"));
}

TEST_F(DependencyTest, AReplacedTopLevelDependencyHandsItsPathsToTheNewOne) {
  ZelResource *a = sourceOfTwo("DependsOn", "DependsOn");
  Rel::Condition *condition = online("up");
  ASSERT_NE(nullptr, condition);
  evaluate();
  EXPECT_EQ(1U, value(a, "%fd:up"));  // AND: c does not hold

  Dependency::Trigger &trigger = structure->getRelDepTrigger();
  Dependency *old = trigger.locateDependency(name("up"), Rel::FORWARD);
  Dependency *sub = condition->getDependency();
  ASSERT_EQ(old, sub->getParent());
  // The replacement carries the full "%fd:up" name, so it takes the place of the level that the
  // condition created for "up".
  auto *replacement = new Dependency(&trigger, Rel::FORWARD, name("%fd:up"), nullptr, Dependency::relAnd,
                                     Correlation::threeStateCorrelation, 1, nullptr, nullptr, nullptr);
  replacement->setup();
  trigger.addOrReplaceDependency(replacement);
  EXPECT_EQ(replacement, trigger.locateDependency(name("up"), Rel::FORWARD));
  // The path level is moved, not rebuilt: it is the same object with a new parent, so the pointer
  // held by the condition stays valid. The old top level must not be used after the replacement.
  EXPECT_EQ(replacement, sub->getParent());
  EXPECT_EQ(sub, replacement->locateSubDependency(name("%fd:up/DependsOn")));
  EXPECT_EQ(sub, condition->getDependency());
  // The old top level reset its variables on its way out; the moved path evaluates the
  // new one again.
  EXPECT_EQ(0U, value(a, "%fd:up"));
  structure->locateResource("c")->setVarInt("status", 1);
  evaluate();
  EXPECT_EQ(2U, value(a, "%fd:up"));
}

// A condition or dependency that requires a trigger lets it go while it is still whole: the
// unlinking asks the correlation which resources it evaluates.
TEST_F(DependencyTest, CorrelationsThatRequireATriggerAreDeletedCleanly) {
  ZelResource *a = resource("a");
  resource("b")->setVarInt("status", 1);
  relate(a, "DependsOn", "b");
  trigger("needed");
  Rel::Condition *condition = online("up");
  ASSERT_NE(nullptr, condition);
  condition->addRequiredTrigger("needed");
  // Taken while the condition lives, because this path level goes away together with its last
  // condition. That way the single deletion below covers a required trigger on both objects.
  Dependency *dependency = condition->getDependency();
  ASSERT_NE(nullptr, dependency);
  dependency->addRequiredTrigger("needed");
  evaluate();
  Rel::Condition::cv_pConfigFactory->deleteConfigObject(condition);
  // Evaluating once more shows that nothing left in the structure still refers to the deleted
  // objects.
  evaluate();
  // The lookup uses the direction given at creation, FORWARD, and not the one getDirection()
  // reports.
  EXPECT_EQ(nullptr, structure->getRelConTrigger().locateCondition("up", "DependsOn", Rel::FORWARD));
}

}  // namespace
