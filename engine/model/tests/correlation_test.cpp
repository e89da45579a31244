/*
 * Builds correlations operator by operator, evaluates them for linked resources and reads each
 * result from the variable named correlation/ plus the rule's id. A table of cases covers the
 * logic and the arithmetic; the other tests cover ranks, which rules a change queues, rules that
 * name another resource, replacement and history messages. Changing a variable queues the rules
 * that read it, and evaluate() then carries them out, so most checks come after that call. A
 * variable that was not set reads as 0.
 */
#include <climits>
#include <set>
#include <string>
#include <vector>

#include "engine/model/testing/ModelFixture.h"

namespace {

using C = ZelTrigger::Correlation;

// One step in building an expression. Left and right name variables and may be null; the constant
// is the literal operand. A closing entry adds no operator but ends the current compound.
struct Op {
  std::uint32_t attr;  // operation << 8 | AND 1 | NOT 2; attrCloseCompound closes a compound
  const char *left;
  const char *right;
  std::uint32_t constant;
};
struct Var {
  const char *name;
  std::int32_t number;
};
// Two-state rules give 0 or 1 and three-state rules 1 for false or 2 for true. Numeric results are
// compared as signed numbers, so -63 can be written as such.
struct Case {
  const char *title;
  C::StateModel model;
  std::vector<Op> ops;
  std::vector<Var> vars;
  std::int32_t expected;
};

// The shift binds tighter than the or, so the low eight bits stay free for the flags: operation 3
// with AND and NOT gives 0x303.
constexpr std::uint32_t op(std::uint32_t operation, std::uint32_t flags = 0) { return operation << 8 | flags; }
constexpr std::uint32_t AND = C::attrAnd;
constexpr std::uint32_t NOT = C::attrNot;

// Conditions combine from left to right without precedence, by OR unless AND is set. In the first
// case x is 1 and fails == 0, y is 5 and passes > 3, and z is 6, which contains 4, so (false OR
// true) AND true gives 1. The second case leaves z unset, so the last condition fails and the
// result is 0.
const std::vector<Case> &cases() {
  // Numeric rules start from 0: minus with a at 3 and the constant 2 gives 0 - 3 - 2 = -5, and
  // union of 3 and 4 gives 7. A nested times compound starts from 1 instead, so -9 * (1 + 6) =
  // -63. Overflow wraps to 32 bits: 0x10000 squared is 2 to the 32nd, which leaves 0. Division by
  // zero gives the largest signed value, and dividing the smallest value by -1 gives that value
  // again.
  static const std::vector<Case> all = {
      {"(false OR true) AND true", C::twoStateCorrelation,
       {{op(C::opEquals), "x", nullptr, 0}, {op(C::opGreater), "y", nullptr, 3}, {op(C::opElement, AND), "z", nullptr, 4}},
       {{"x", 1}, {"y", 5}, {"z", 6}}, 1},
      {"(false OR true) AND false", C::twoStateCorrelation,
       {{op(C::opEquals), "x", nullptr, 0}, {op(C::opGreater), "y", nullptr, 3}, {op(C::opElement, AND), "z", nullptr, 4}},
       {{"x", 1}, {"y", 5}}, 0},
      {"element of 0 holds for 0", C::twoStateCorrelation, {{op(C::opElement), "x", nullptr, 0}}, {}, 1},
      {"element of 0 fails for 1", C::twoStateCorrelation, {{op(C::opElement), "x", nullptr, 0}}, {{"x", 1}}, 0},
      {"signed lesser", C::twoStateCorrelation, {{op(C::opLesser), "x", "y", 0}}, {{"x", -2}, {"y", 1}}, 1},
      {"lesser equals", C::twoStateCorrelation, {{op(C::opLesserEquals), "x", nullptr, 4}}, {{"x", 4}}, 1},
      {"greater equals", C::twoStateCorrelation, {{op(C::opGreaterEquals), "x", nullptr, 5}}, {{"x", 4}}, 0},
      {"negated", C::twoStateCorrelation, {{op(C::opEquals, NOT), "x", nullptr, 4}}, {{"x", 4}}, 0},
      {"numeric operation is false", C::twoStateCorrelation, {{op(C::opPlus), "x", nullptr, 4}}, {{"x", 4}}, 0},
      {"three-state true", C::threeStateCorrelation, {{op(C::opEquals), "x", nullptr, 1}}, {{"x", 1}}, 2},
      {"three-state false", C::threeStateCorrelation, {{op(C::opEquals), "x", nullptr, 1}}, {}, 1},
      {"nested compound", C::twoStateCorrelation,
       {{op(C::opEquals), "a", nullptr, 1}, {op(C::opSet - 1, AND), nullptr, nullptr, 0},
        {op(C::opEquals), "b", nullptr, 1}, {op(C::opEquals), "c", nullptr, 1}, {C::attrCloseCompound, nullptr, nullptr, 0}},
       {{"a", 1}, {"c", 1}}, 1},
      {"plus of two variables", C::numericCorrelation,
       {{op(C::opPlus), "a", nullptr, 0}, {op(C::opPlus), "b", nullptr, 0}}, {{"a", 3}, {"b", 4}}, 7},
      {"minus", C::numericCorrelation, {{op(C::opMinus), "a", nullptr, 2}}, {{"a", 3}}, -5},
      {"max takes the constant part", C::numericCorrelation,
       {{op(C::opSet), "m", nullptr, 0}, {op(C::opMax), "n", nullptr, 0}}, {{"m", -9}, {"n", -5}}, 0},
      {"nested times compound starts at 1", C::numericCorrelation,
       {{op(C::opSet), "m", nullptr, 0}, {op(C::opTimes), nullptr, nullptr, 0}, {op(C::opPlus), "k", nullptr, 0},
        {C::attrCloseCompound, nullptr, nullptr, 0}},
       {{"m", -9}, {"k", 6}}, -63},
      {"nested max compound starts at the smallest value", C::numericCorrelation,
       {{op(C::opMax), nullptr, nullptr, 0}, {op(C::opMax), "n", "k", 0}, {C::attrCloseCompound, nullptr, nullptr, 0}},
       {{"n", -5}, {"k", -7}}, 0},
      {"divide by zero", C::numericCorrelation,
       {{op(C::opSet), "a", nullptr, 0}, {op(C::opDivide), "z", nullptr, 0}}, {{"a", 10}}, 0x7FFFFFFF},
      {"divide truncates towards zero", C::numericCorrelation,
       {{op(C::opSet), "a", nullptr, 0}, {op(C::opDivide), "d", nullptr, 0}}, {{"a", -7}, {"d", 2}}, -3},
      {"smallest by -1 wraps", C::numericCorrelation,
       {{op(C::opSet), "a", nullptr, 0}, {op(C::opDivide), "d", nullptr, 0}}, {{"a", INT_MIN}, {"d", -1}}, INT_MIN},
      {"smallest by -1 in a compound wraps", C::numericCorrelation,
       {{op(C::opSet), "a", nullptr, 0}, {op(C::opDivide), nullptr, nullptr, 0}, {op(C::opSet), "d", nullptr, 0},
        {C::attrCloseCompound, nullptr, nullptr, 0}},
       {{"a", INT_MIN}, {"d", -1}}, INT_MIN},
      {"multiplication wraps", C::numericCorrelation,
       {{op(C::opSet), "a", nullptr, 0}, {op(C::opTimes), "a", nullptr, 0}}, {{"a", 0x10000}}, 0},
      {"addition wraps", C::numericCorrelation,
       {{op(C::opPlus), "a", nullptr, 1}}, {{"a", INT_MAX}}, INT_MIN},
      {"times by right and left", C::numericCorrelation,
       {{op(C::opSet), nullptr, nullptr, 2}, {op(C::opTimes), "a", "b", 0}}, {{"a", 3}, {"b", 5}}, 30},
      {"min", C::numericCorrelation,
       {{op(C::opSet), "a", nullptr, 0}, {op(C::opMin), "b", nullptr, 0}}, {{"a", 3}, {"b", -5}}, -5},
      {"union", C::numericCorrelation, {{op(C::opUnion), "a", nullptr, 4}}, {{"a", 3}}, 7},
      {"intersect without right", C::numericCorrelation,
       {{op(C::opSet), "a", nullptr, 0}, {op(C::opIntersect), "b", nullptr, 0}}, {{"a", 6}, {"b", 3}}, 2},
      {"set prefers the left value", C::numericCorrelation, {{op(C::opSet), "a", nullptr, 9}}, {}, 9},
  };
  return all;
}

class CorrelationTest : public ModelFixture {};

TEST_F(CorrelationTest, ExpressionsEvaluateAsTheTableSays) {
  ZelResource::Trigger *t = trigger("T");
  int index = 0;
  for (const Case &c : cases()) {
    // Each case has its own id and resource, so variables set for one case cannot influence
    // another.
    const std::string id = "c" + std::to_string(index++);
    ZelResource *r = resource(("r/" + id).c_str());
    C *correlation = t->createCorrelation(id.c_str(), c.model, 0);
    C::CompoundOperator *compound = nullptr;
    for (const Op &o : c.ops) {
      // The compound is where the next operator goes, null being the outermost level. addOperator
      // returns it: an operator with neither names nor a constant opens a nested one, and the
      // closing entry steps back out.
      if (o.attr == C::attrCloseCompound)
        compound = compound->getOuterCompoundOperator();
      else
        compound = correlation->addOperator(o.attr, o.left, o.right, o.constant, compound);
    }
    for (const Var &v : c.vars) r->setVarInt(v.name, v.number);
    r->linkToTrigger(t, t->getId().getHandle(), nullptr);
    evaluate();
    EXPECT_EQ(c.expected, static_cast<std::int32_t>(value(r, ("correlation/" + id).c_str()))) << c.title;
    // Takes the resource out of T, so that the rules of later cases are not evaluated for it.
    r->unlinkFromTrigger(t->getId().getHandle(), nullptr);
    correlation->getCorrelationFactory()->deleteCorrelation(correlation);
  }
}

TEST_F(CorrelationTest, LowerRanksRunFirstAndAVariableChangeQueuesTheResource) {
  ZelResource::Trigger *t = trigger("T");
  // c5 at rank 5 feeds c3 at rank 3 through its result variable.
  correlation(t, "c3", C::twoStateCorrelation, C::opEquals, "correlation/c5", nullptr, 1, 3);
  correlation(t, "c5", C::twoStateCorrelation, C::opEquals, "x", nullptr, 1, 5);
  ZelResource *r = resource("r");
  r->setVarInt("x", 1);
  r->linkToTrigger(t, t->getId().getHandle(), nullptr);
  // The result variable of c5 is an operand of c3, so when c5 turns 1 it has to queue c3 for r,
  // even if c3 already ran in this pass. One evaluate() must settle both.
  evaluate();
  EXPECT_EQ(1U, value(r, "correlation/c5"));
  EXPECT_EQ(1U, value(r, "correlation/c3"));
  // The rank reads 16 once no correlation is waiting.
  EXPECT_EQ(16U, structure->getCorrelationEvaluationRank());
  r->setVarInt("x", 0);
  // Only c5 reads x, so the change queues c5 alone and the rank goes from 16 to 5. c3 follows when
  // the result of c5 flips during the evaluation.
  EXPECT_EQ(5U, structure->getCorrelationEvaluationRank());
  evaluate();
  EXPECT_EQ(0U, value(r, "correlation/c3"));
}

// A resource linked to several triggers, the links made in any order, some to a trigger
// that is missing for a time or destroyed, some taken away again: a change of a variable
// queues the resource for the rule of every linked trigger that exists, and for no other.
TEST_F(CorrelationTest, AChangeQueuesTheRulesOfTheLinkedTriggersThatExist) {
  enum Verb { link, unlink, create, destroy };
  struct Step {
    const char *title;
    Verb verb;
    const char *trigger;
    std::set<std::string> queued;
  };
  // Each step builds on the state left by the ones before it, so their order matters. A and B
  // exist from the start, while C is first linked by name and created one step later. The link to
  // C also survives the destruction of C, which is why creating it again is enough to have its
  // rule queued.
  const std::vector<Step> steps = {
      {"one link", link, "B", {"B"}},
      {"a second link, of a trigger created before", link, "A", {"A", "B"}},
      {"a link to a missing trigger", link, "C", {"A", "B"}},
      {"the missing trigger comes", create, "C", {"A", "B", "C"}},
      {"the middle trigger goes", destroy, "B", {"A", "C"}},
      {"unlinked down to one", unlink, "A", {"C"}},
      {"the last linked trigger goes", destroy, "C", {}},
      {"and comes again", create, "C", {"C"}},
      {"linked to two again", link, "A", {"A", "C"}},
  };
  // A rule goes with its trigger, so creating a trigger again means creating its rule again too.
  auto make = [&](const char *id) {
    correlation(trigger(id), (std::string("rule") + id).c_str(), C::twoStateCorrelation, C::opEquals, "x", nullptr,
                1);
  };
  make("A");
  make("B");
  ZelResource *r = resource("r");
  std::int32_t x = 0;
  for (const Step &step : steps) {
    switch (step.verb) {
      case link:
        // For a missing trigger the lookup gives null, and the link then waits under the name
        // alone.
        r->linkToTrigger(structure->locateTrigger(step.trigger), name(step.trigger), nullptr);
        break;
      case unlink:
        r->unlinkFromTrigger(step.trigger, nullptr);
        break;
      case create:
        make(step.trigger);
        break;
      case destroy:
        structure->destroyTrigger(step.trigger);
        break;
    }
    // Works off whatever the step itself queued, so that what is found below comes from the change
    // of x alone.
    evaluate();
    // Counting up gives a new value in every step, so the variable really changes even where x ==
    // 1 stays false.
    r->setVarInt("x", ++x);
    std::set<std::string> queued;
    // A destroyed trigger is not found and drops out; for the others the rule itself tells whether
    // r is waiting.
    for (const char *id : {"A", "B", "C"})
      if (ZelResource::Trigger *t = structure->locateTrigger(id))
        if (t->locateCorrelation((std::string("rule") + id).c_str())->addedForEvaluation(r)) queued.insert(id);
    EXPECT_EQ(step.queued, queued) << step.title;
    evaluate();
  }
}

TEST_F(CorrelationTest, ExpressionTextShowsTheOperators) {
  ZelResource::Trigger *t = trigger("T");
  C *c = t->createCorrelation("c", C::twoStateCorrelation, 0);
  c->addOperator(op(C::opEquals), "x", nullptr, 0, nullptr);
  c->addOperator(op(C::opGreater, AND | NOT), "y", nullptr, 255, nullptr);
  // Without names and with a zero constant this opens a nested compound, and passing the returned
  // pointer puts the next operator inside it.
  C::CompoundOperator *inner = c->addOperator(op(C::opPlus), nullptr, nullptr, 0, nullptr);
  c->addOperator(op(C::opElement), "a", "b", 0, inner);
  IString text;
  // A constant 0 is shown as NULL and 255 as 0xff. The connective stands before each operator but
  // the first, OR where AND is not set, and the compound shows as its parentheses only.
  EXPECT_STREQ("( x == { NULL } AND NOT y > { 0xff } OR ( a E { b } ) )", c->buildExpression(text).c_str());
}

TEST_F(CorrelationTest, AMissingNamedResourceBreaksTheRuleUntilItExists) {
  ZelResource::Trigger *t = trigger("T");
  // The operand v@other reads variable v of the resource named other, whichever resource is being
  // evaluated.
  C *c = correlation(t, "c", C::twoStateCorrelation, C::opEquals, "v@other", nullptr, 1);
  ZelResource *r = resource("r");
  r->linkToTrigger(t, t->getId().getHandle(), nullptr);
  EXPECT_TRUE(c->isBroken());
  IString text;
  EXPECT_STREQ("( v@BROKEN< other > == { 0x1 } )", c->buildExpression(text).c_str());
  // The rule is evaluated for nobody or to no effect while it is broken, so its result reads 0.
  evaluate();
  EXPECT_EQ(0U, value(r, "correlation/c"));

  ZelResource *other = resource("other");
  // Creating the resource is enough to complete the rule; its operators are not added again.
  EXPECT_FALSE(c->isBroken());
  other->setVarInt("v", 1);
  evaluate();
  EXPECT_EQ(1U, value(r, "correlation/c"));
  EXPECT_STREQ("( v@other == { 0x1 } )", c->buildExpression(text).c_str());

  structure->destroyResource(other);
  EXPECT_TRUE(c->isBroken());
  EXPECT_EQ(0U, value(r, "correlation/c"));  // reset when the dependency broke
  other = resource("other");
  other->setVarInt("v", 1);
  evaluate();
  // The rule found the new resource by its name, although the one it used before was destroyed.
  EXPECT_EQ(1U, value(r, "correlation/c"));
}

TEST_F(CorrelationTest, AChangeOfANamedResourceReevaluatesTheMembers) {
  ZelResource *other = resource("other");
  ZelResource::Trigger *t = trigger("T");
  correlation(t, "c", C::twoStateCorrelation, C::opEquals, "v@other", nullptr, 1);
  ZelResource *r = resource("r");
  r->linkToTrigger(t, t->getId().getHandle(), nullptr);
  evaluate();
  EXPECT_EQ(0U, value(r, "correlation/c"));
  // Nothing changes on r itself; the rule is queued for it because an operand lives on the other
  // resource.
  other->setVarInt("v", 1);
  evaluate();
  EXPECT_EQ(1U, value(r, "correlation/c"));
  EXPECT_EQ(0U, value(other, "correlation/c"));  // the named resource is not evaluated
}

TEST_F(CorrelationTest, ReplacingACorrelationQueuesTheNewOneUnlessTold) {
  ZelResource::Trigger *t = trigger("T");
  ZelResource *r = resource("r");
  r->linkToTrigger(t, t->getId().getHandle(), nullptr);
  // Leaves the queues empty, so that anything queued later stems from adding the rules.
  evaluate();
  auto *first = new ZelResource::Trigger::Correlation(t, name("c"), C::twoStateCorrelation, 0);
  // The operator is added before the rule joins the trigger, so that the trigger receives a
  // finished expression.
  first->addOperator(op(C::opElement), "x", nullptr, 0, nullptr);
  // The 1 keeps the new rule from being queued; the 0 given with the second one lets it be queued
  // for all members.
  t->addOrReplaceCorrelation(first, 1);
  EXPECT_FALSE(structure->addedForEvaluation(first));
  auto *second = new ZelResource::Trigger::Correlation(t, name("c"), C::twoStateCorrelation, 0);
  second->addOperator(op(C::opElement), "x", nullptr, 0, nullptr);
  t->addOrReplaceCorrelation(second, 0);
  EXPECT_EQ(second, t->locateCorrelation("c"));
  EXPECT_TRUE(second->addedForGlobalEvaluation());
  // x is unset, and an element test against 0 holds for 0, so the 1 below shows that the second
  // rule was evaluated although no variable changed.
  evaluate();
  EXPECT_EQ(1U, value(r, "correlation/c"));
}

TEST_F(CorrelationTest, HistoryMessagesFollowTheResultValues) {
  ZelResource::Trigger *t = trigger("T");
  C *two = correlation(t, "two", C::twoStateCorrelation, C::opEquals, "x", nullptr, 1);
  two->setHistoryMsg(1, "first");
  // A second text for the same outcome replaces the first.
  two->setHistoryMsg(1, "is one");
  EXPECT_STREQ("is one", ZelImmStr::getText(two->getHistoryMsg(1)).c_str());
  EXPECT_EQ(nullptr, two->getHistoryMsg(3));
  C *three = correlation(t, "three", C::threeStateCorrelation, C::opEquals, "x", nullptr, 1);
  // Messages are set by outcome, 1 for true and -1 for undetermined, but read by result value, 2
  // and 0. For a three-state rule the value is the outcome plus one; for a two-state rule the two
  // are the same.
  three->setHistoryMsg(1, "three true");
  three->setHistoryMsg(-1, "undetermined");
  EXPECT_STREQ("three true", ZelImmStr::getText(three->getHistoryMsg(2)).c_str());
  EXPECT_STREQ("undetermined", ZelImmStr::getText(three->getHistoryMsg(0)).c_str());
  ZelResource *r = resource("r");
  r->setVarInt("x", 1);
  r->linkToTrigger(t, t->getId().getHandle(), nullptr);
  evaluate();
  ASSERT_NE(nullptr, structure->getCurrentHistory());
  // With x at 1 the two-state rule goes to 1 and the three-state rule to 2; both have a message
  // for that value, which makes two records.
  EXPECT_EQ(2U, structure->getCurrentHistory()->numberOfRecords());
}

}  // namespace
