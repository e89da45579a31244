/*
 * Exercises timers, which run an action on a resource when a time-out ends. A timer is defined
 * once and started on each resource separately, with a delay, an end date and time, or variables
 * that give them. The tests move the clock with advance() and then run a work item or a bare
 * evaluation, and compare the runs, written as action@resource. Errors are collected as reports in
 * the fixture's context.
 */
#include "engine/model/testing/ModelFixture.h"

namespace {

using Timer = ZelResource::Timer;
using namespace std::chrono_literals;

class TimerTest : public ModelFixture {
 protected:
  // The action comes first because timer() hands both it and its id to each timer it creates.
  void SetUp() override { action = procedure("expired"); }
  Timer *timer(const char *id, std::uint32_t modifiers, const char *variableResource = nullptr) {
    // The names are those of the variables a start by variables reads, such as "delay". They are
    // read from the variable resource if one is named, which may not exist yet: its handle is then
    // given with a null resource.
    return structure->createTimer(name(id), nullptr, name("delay"), name("stopDate"), name("stopTime"),
                                  name("timeRef"), variableResource != nullptr ? name(variableResource) : nullptr,
                                  modifiers, action, action->getActionId().getHandle(),
                                  variableResource != nullptr ? structure->locateResource(variableResource) : nullptr);
  }
  // One work item: the time-outs are examined, then the loop runs to its fixed point.
  std::vector<std::string> workItem() {
    // The time-outs are examined before the loop, so a time-out that has just ended runs its
    // action within the same work item.
    structure->processTimeouts();
    evaluate(true);
    return runs();
  }
  ZelGlobalProcedure *action = nullptr;
};

// The delay is 1500 ms: after one second it is still running, and after two it has ended.
TEST_F(TimerTest, OneShotRunsItsActionOnceWhenItsTimeHasCome) {
  ZelResource *r = resource("r");
  Timer *t = timer("t", 0);
  EXPECT_EQ(1, t->startOn(r, Timer::stopByDelay, 1500, nullptr));
  EXPECT_TRUE(workItem().empty());
  advance(1s);
  EXPECT_TRUE(workItem().empty());
  advance(1s);
  EXPECT_EQ(std::vector<std::string>{"expired@r"}, workItem());
  // A timer that is not permanent drops its time-out once the action ran, so there is nothing left
  // for stopOn and it returns 0.
  EXPECT_EQ(nullptr, t->locateTimeout(r));
  EXPECT_EQ(0U, structure->getNumberOfTimeouts());
  EXPECT_EQ(0, t->stopOn(r));
}

TEST_F(TimerTest, DelayZeroEndsAtItsBeginAndRunsAtTheNextCheck) {
  ZelResource *r = resource("r");
  timer("t", 0)->startOn(r, Timer::stopByDelay, 0, nullptr);
  // The evaluation alone is enough here: the time-out has already ended when it starts, and the
  // clock need not move.
  evaluate();
  EXPECT_EQ(std::vector<std::string>{"expired@r"}, runs());
}

// Each evaluation may run the action only once; otherwise a permanent timer without a delay would
// keep the loop from ever reaching its end.
TEST_F(TimerTest, APermanentTimerWithDelayZeroRearmsForTheNextEvaluationInsteadOfLooping) {
  ZelResource *r = resource("r");
  Timer *t = timer("t", Timer::modPermanent);
  // r has no "delay" variable yet, which counts as a delay of 0.
  t->startOn(r, Timer::stopByDelayVariable, 0, nullptr);
  evaluate();
  EXPECT_EQ(std::vector<std::string>{"expired@r"}, runs());
  ASSERT_NE(nullptr, t->locateTimeout(r));
  evaluate();
  EXPECT_EQ(std::vector<std::string>{"expired@r"}, runs());
  // The time-out already armed still ends at once, so the next evaluation runs the action once
  // more; only the re-arming after it reads the new 60000 ms.
  r->setVarInt("delay", 60000);
  evaluate();
  EXPECT_EQ(std::vector<std::string>{"expired@r"}, runs());  // re-armed a minute ahead
  EXPECT_TRUE(workItem().empty());
  advance(61s);
  EXPECT_EQ(std::vector<std::string>{"expired@r"}, workItem());
}

// The action starts its own timer again with no delay. The new time-out must wait for the next
// evaluation, so each of the two evaluations shows exactly one run.
TEST_F(TimerTest, AGlobalProcedureThatRestartsItsTimerEndsTheEvaluation) {
  ZelResource *r = resource("r");
  Timer *t = timer("t", 0);
  struct Restart {
    static void run(TestContext &, ZelGlobalProcedure &, ZelResource *resource) {
      // A static function cannot reach the test's locals, so it finds the timer by its id in the
      // current structure.
      ZelStructure::current->locateTimer("t")->startOn(resource, Timer::stopByDelay, 0, nullptr);
    }
  };
  context.onRun = &Restart::run;
  t->startOn(r, Timer::stopByDelay, 0, nullptr);
  evaluate(true);
  EXPECT_EQ(1U, runs().size());
  evaluate(true);
  EXPECT_EQ(1U, runs().size());
}

TEST_F(TimerTest, WithoutAStartTimeTheTimeoutBeginsNow) {
  ZelResource *r = resource("r");
  Timer *t = timer("t", 0);
  t->startOn(r, Timer::stopByDelay, 1000, nullptr);
  ZelTime::Stamp now;
  now.setToCurrentGMT();
  EXPECT_EQ(now.getDate(), t->locateTimeout(r)->getStartDate());
  EXPECT_EQ(now.getTime(), t->locateTimeout(r)->getStartTime());
  // A start one day back cannot be mistaken for the current time in the check below.
  context.start.set(now.getDate() - 1, 0);  // a work item's own start is kept
  // The timer is running and may not be overridden, so this start is refused.
  ASSERT_EQ(0, t->startOn(r, Timer::stopByDelay, 1000, nullptr));
  t->setModifiers(Timer::modOverrideEnabled);
  // startOn takes the start time from the current context, which therefore has to be set around
  // the call and cleared after it.
  structure->setCurrentContext(&context);
  EXPECT_EQ(1, t->startOn(r, Timer::stopByDelay, 1000, nullptr));
  structure->setCurrentContext(nullptr);
  EXPECT_EQ(now.getDate() - 1, t->locateTimeout(r)->getStartDate());
  // The overriding start replaced the time-out of r and did not add a second one.
  EXPECT_EQ(1U, structure->getNumberOfTimeouts());
}

// A delay of 1 ms would bring the end forward, so an unchanged end shows that the refused start
// left the time-out alone.
TEST_F(TimerTest, StartingARunningTimerWithoutOverrideKeepsItsEnd) {
  ZelResource *r = resource("r");
  Timer *t = timer("t", 0);
  t->startOn(r, Timer::stopByDelay, 5000, nullptr);
  const std::uint32_t end = t->locateTimeout(r)->getTimeoutTime();
  EXPECT_EQ(0, t->startOn(r, Timer::stopByDelay, 1, nullptr));
  EXPECT_EQ(end, t->locateTimeout(r)->getTimeoutTime());
}

// The timer reads its variables from "vars", which does not exist at first. Creating and
// destroying that resource must repair and break the timer without a call on the timer itself.
TEST_F(TimerTest, TheVariableResourceBreaksAndRestoresTheTimer) {
  Timer *t = timer("t", 0, "vars");
  EXPECT_TRUE(t->isBroken());
  EXPECT_TRUE(t->isBrokenForStart(Timer::stopByDelayVariable, 0));
  // A start with a given delay reads no variables, so the missing resource does not matter to it.
  EXPECT_FALSE(t->isBrokenForStart(Timer::stopByDelay, 0));
  ZelResource *vars = resource("vars");
  EXPECT_FALSE(t->isBroken());
  vars->setVarInt("delay", 0);
  ZelResource *r = resource("r");
  t->startOn(r, Timer::stopByDelayVariable, 0, nullptr);
  structure->destroyResource(vars);
  EXPECT_TRUE(t->isBroken());
  resource("vars");
  EXPECT_FALSE(t->isBroken());
  // The time-out on r was started before "vars" was destroyed and is still there, so its action
  // runs.
  evaluate();
  EXPECT_EQ(std::vector<std::string>{"expired@r"}, runs());
}

// The two errors arise at different moments: a missing action is reported when the time-out ends,
// a missing time reference already when the timer is started.
TEST_F(TimerTest, MissingActionsAndTimeReferencesAreWorkItemErrors) {
  ZelResource *r = resource("r");
  Timer *t = timer("t", 0);
  t->resetAction();
  t->startOn(r, Timer::stopByDelay, 0, nullptr);
  evaluate();
  ASSERT_EQ(1U, context.reports.size());
  EXPECT_EQ(ZelDataVector::rsnProcedureNotFound, context.reports[0].reason);
  EXPECT_EQ("t on r", context.reports[0].text);

  r->setVar("timeRef", 0, "Zone");
  // The start happens outside an evaluation, so the context that receives the report has to be set
  // by hand.
  structure->setCurrentContext(&context);
  t->startOn(r, Timer::stopByStopVariables, 0, nullptr);
  structure->setCurrentContext(nullptr);
  ASSERT_EQ(2U, context.reports.size());
  EXPECT_EQ(ZelDataVector::rcWorkItemError, context.reports[1].code);
  EXPECT_EQ(ZelDataVector::rsnTimeRefNotFound, context.reports[1].reason);
  EXPECT_EQ("setupTimeout", context.reports[1].operation);
  // The report's texts are joined without a blank: "Zone" and then "t on r".
  EXPECT_EQ("Zonet on r", context.reports[1].text);
}

// The end is given in the time of the zone, so a new offset moves the moment at which it falls.
TEST_F(TimerTest, ATimeReferenceOffsetChangeMovesItsTimeouts) {
  ZelResource *r = resource("r");
  ZelTime::Ref *zone = structure->createTimeRef("Zone", "a zone", 0);
  ZelTime::Stamp now;
  now.setToCurrentGMT();
  ZelTime::Stamp end = now;
  // 3600000 ms put the end one hour ahead, while the zone still agrees with GMT.
  end.addMS(3600000);
  Timer *t = timer("t", 0);
  t->startOn(r, end.getDate(), end.getTime(), zone);
  EXPECT_TRUE(workItem().empty());
  structure->createTimeRef("Zone", "a zone", 7200000);  // two hours ahead of GMT: the end is now past
  // With the zone two hours ahead, an end one hour from now on the GMT clock lies one hour in the
  // past, and the time-outs are due for another look.
  EXPECT_TRUE(structure->isEvaluatingTimeouts());
  EXPECT_EQ(std::vector<std::string>{"expired@r"}, workItem());
}

TEST_F(TimerTest, ReplacingATimeReferenceWithAnotherOffsetMovesItsTimeoutsFirst) {
  ZelResource *r = resource("r");
  ZelTime::Ref *zone = structure->createTimeRef("Zone", "a zone", 0);
  ZelTime::Stamp end;
  end.setToCurrentGMT();
  end.addMS(3600000);
  timer("t", 0)->startOn(r, end.getDate(), end.getTime(), zone);
  EXPECT_TRUE(workItem().empty());
  // This time another object takes over the id. The time-outs that refer to the old one have to
  // follow, and the same arithmetic makes the end one hour past.
  structure->addOrReplaceTimeRef(new ZelTime::Ref(name("Zone"), name("ahead"), 7200000));
  EXPECT_EQ(std::vector<std::string>{"expired@r"}, workItem());
}

// A time-out belongs to a timer and a resource, and the end of either one must remove it:
// destroying s leaves the one on r, and destroying the timer removes that too.
TEST_F(TimerTest, DeletingTheTimerOrTheResourceEndsItsTimeouts) {
  ZelResource *r = resource("r");
  ZelResource *s = resource("s");
  Timer *t = timer("t", 0);
  t->startOn(r, Timer::stopByDelay, 1000, nullptr);
  t->startOn(s, Timer::stopByDelay, 1000, nullptr);
  structure->destroyResource(s);
  EXPECT_EQ(1U, structure->getNumberOfTimeouts());
  EXPECT_EQ(1, structure->destroyTimer("t"));
  EXPECT_EQ(0U, structure->getNumberOfTimeouts());
  EXPECT_EQ(0, structure->destroyTimer("t"));
}

}  // namespace
