// The variable, trigger, correlation, timer and history instructions through small
// programs: each program runs inside an open update and leaves the model checked after it.
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/interpreters/tests/InterpreterFixture.h"
#include "engine/model/ZelResourceTimer.h"
#include "engine/model/ZelResourceTrigger.h"
#include "engine/model/ZelVariableHistoryMap.h"

namespace {

using Strings = std::vector<std::string>;
using Report = InterpreterFixture::Report;

// One case of the parameterised test: the body runs behind an opened update, then the reports are
// compared and check looks at the model. A new case needs nothing but an entry in cv_programs.
struct Program {
  // Becomes part of the test's name, so it must be unique in the table and made of letters, digits
  // or underscores, as GoogleTest requires.
  const char *name;
  const char *body;
  // Severity, reason and text of each expected report. The order in the list is free, since both
  // sides are sorted, but a report that comes twice must be listed twice.
  std::vector<Report> reports;
  std::function<void(InterpreterFixture &)> check;
};

// A variable as number and text ("-" for no text); "absent" when the resource has none (a
// variable never holds 0 without a text).
std::string variable(InterpreterFixture &f, const char *resource, const char *name) {
  // A name without a handle leaves the number at 0 and the text unset, which ends as "absent";
  // getVariable is then not called at all.
  ZelImmStr::Handle *handle = ZelVariable::locateHandle(name);
  const ZelImmStr *text = nullptr;
  const std::uint32_t number =
      handle != nullptr ? f.structure->locateResource(resource)->getVariable(handle, &text) : 0;
  // There are two ways to have no text: no string was handed back, or the string handed back is
  // null.
  const bool hasText = text != nullptr && !text->isNull();
  // Number and text must both be missing: 0 with the text "new" is a variable and reads "0 new".
  if (number == 0 && !hasText) return "absent";
  return std::to_string(number) + " " + (hasText ? text->getText().c_str() : "-");
}

// The history messages recorded for the resource (none: those of no resource).
Strings history(InterpreterFixture &f, const char *resource) {
  Strings messages;
  // The messages are collected through a plain callback without captures, so the list travels as
  // the untyped data pointer and is cast back inside.
  f.structure->forEachResourceHistoryMsg(
      resource != nullptr ? f.structure->locateResource(resource) : nullptr,
      [](std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, const char *,
         const char *message, void *data) {
        // Copies the message into a string of its own, so the result does not depend on the
        // pointer after the callback. Returning 1 goes on to the next message.
        static_cast<Strings *>(data)->push_back(message);
        return 1;
      },
      &messages);
  return messages;
}

// The resources below are the starting point of every entry in cv_programs. The tests further down
// use InterpreterFixture directly and have neither these resources nor an open update.
class RuleInstructionsTest : public InterpreterFixture, public ::testing::WithParamInterface<Program> {
 protected:
  void SetUp() override {
    resource("a")->setVar("v", 3, "x");
    ZelResource *b = resource("b");
    b->setVar("other", 1, nullptr);
    // "b" has "dst" but no "src": the copy case needs a destination that exists while its source
    // is missing.
    b->setVar("dst", 2, nullptr);
    structure->locateResource("a")->setVar("src", 7, "t");
  }
};

// Each body follows an UpdateConfiguration for the source "S" that ProgramChangesTheModel puts in
// front, so definitions are allowed from the first line. A report of severity 4 or 8 does not end
// the program; the lines after it still run, and many entries rely on that.
const Program cv_programs[] = {
    {"NumberThenTextKeepEachOther", R"(  AddByName resource-id=["a"]
  SetNumVariable variables=[("v", 5)]
  SetTxtVariable variables=[("w", "new")])",
     {},
     [](InterpreterFixture &f) {
       // "v" started as 3 with the text "x". Writing only the number drops the old text, while
       // writing only a text, as the next case shows, leaves the number alone. A new variable
       // written by text has the number 0.
       EXPECT_EQ(variable(f, "a", "v"), "5 -");
       EXPECT_EQ(variable(f, "a", "w"), "0 new");
     }},
    {"TextKeepsTheNumber", R"(  AddByName resource-id=["a"]
  SetNumVariable variables=[("v", 5)]
  SetTxtVariable variables=[("v", "y")])",
     {},
     [](InterpreterFixture &f) { EXPECT_EQ(variable(f, "a", "v"), "5 y"); }},
    {"ZeroWithoutTextDeletes", R"(  AddByName resource-id=["a", "b"]
  SetVariable variables=[("v", 0, null), ("n", 9, "nine")])",
     {},
     [](InterpreterFixture &f) {
       // 0 with a null text deletes "v" on "a". On "b", which had no "v", the same write does
       // nothing and is not reported, and "n" is written on both.
       EXPECT_EQ(variable(f, "a", "v"), "absent");
       EXPECT_EQ(variable(f, "a", "n"), "9 nine");
       EXPECT_EQ(variable(f, "b", "n"), "9 nine");
     }},
    {"WritesWarnWithoutSelection", R"(  SetVariable variables=[("v", 1, null)]
  SetNumVariable variables=[("v", 1)]
  SetTxtVariable variables=[("v", "t")]
  SetTransientVariable change=IGNORE-CHANGE variables=[("v", 1, null)]
  CopyVariable copy-specs=[("v", "w")])",
     {{4, 4100, ""}, {4, 4100, ""}, {4, 4100, ""}, {4, 4100, ""}, {4, 4100, ""}},
     [](InterpreterFixture &f) { EXPECT_EQ(variable(f, "a", "v"), "3 x"); }},
    {"CopyFromAMissingVariableDeletesTheDestination", R"(  AddByName resource-id=["a", "b"]
  CopyVariable copy-specs=[("src", "dst")])",
     {},
     [](InterpreterFixture &f) {
       // "a" had no "dst" before and gets number and text of "src" together.
       EXPECT_EQ(variable(f, "a", "dst"), "7 t");
       // The copy runs for each selected resource by itself. "b" lacks "src", so its "dst", which
       // was 2, is deleted without a report, and "other" shows that nothing else was touched.
       EXPECT_EQ(variable(f, "b", "dst"), "absent");
       EXPECT_EQ(variable(f, "b", "other"), "1 -");
     }},
    {"TriggersAndCorrelationsAreDefined", R"(  CreateTrigger trigger-id="T" trigger-description="watch"
  CreateTrigger trigger-id="T" trigger-description="watch again"
  CreateCorrelation trigger-id="T" correlation-id="up" statemodel=TWO-STATE evaluationrank=2 required-trigger-id=["T", "R"]
  CreateCorrelation trigger-id="none" correlation-id="up" statemodel=TWO-STATE evaluationrank=2
  AddCorrelationOperator trigger-id="T" correlation-id="up" operators=[(0x300, "OpState", null, 1)]
  AddCorrelationOperator trigger-id="T" correlation-id="down" operators=[(0x300, "OpState", null, 2)])",
     {{4, 4220, "R"}, {8, 4172, "none"}, {8, 4236, "down"}},
     [](InterpreterFixture &f) {
       ZelResource::Trigger *trigger = f.structure->locateTrigger("T");
       ASSERT_NE(trigger, nullptr);
       // The second CreateTrigger for the same id is no error: it replaces the description and
       // brings no report.
       EXPECT_EQ(trigger->getDescription().getText(), IString("watch again"));
       ZelTrigger::Correlation *up = trigger->locateCorrelation("up");
       // The correlation exists although its required trigger "R" does not: that is a warning
       // only. Defining something under an unknown trigger or correlation has severity 8 instead.
       ASSERT_NE(up, nullptr);
       EXPECT_EQ(up->getEvaluationRank(), 2U);
       // locateCorrelation gives the base type, which has to be cast down to reach the
       // configuration source. The source is the one that was open when the correlation was
       // created.
       EXPECT_EQ(static_cast<ZelResource::Trigger::Correlation *>(up)->getConfigSource(),
                 f.structure->locateConfigSource("S"));
     }},
    {"ActionsWaitForTheirProcedures", R"(  AddGlobalProcedure procedure-id="Up" evaluationrank=0
    ClearResourceSelection
  end
  CreateTrigger trigger-id="T" trigger-description=null
  CreateCorrelation trigger-id="T" correlation-id="up" statemodel=TWO-STATE evaluationrank=0
  AssignCorrelationAction trigger-id="T" correlation-id="up" satisfied-action-id="Up" none-satisfied-action-id="Later"
  AssignTriggerAction trigger-id="T" setup-action-id=null cleanup-action-id="Up"
  AssignTriggerAction trigger-id="U" setup-action-id=null cleanup-action-id=null)",
     {{4, 4144, "Later"}, {8, 4172, "U"}},
     [](InterpreterFixture &f) {
       ZelResource::Trigger *trigger = f.structure->locateTrigger("T");
       ZelTrigger::Correlation *up = trigger->locateCorrelation("up");
       // Slot 1 is the satisfied action and slot 0 the none-satisfied one. For a trigger, slot 1
       // is the setup action and slot 0 the cleanup action.
       EXPECT_EQ(up->getAction(1), f.structure->locateProcedure("Up"));
       // "Later" has no procedure yet: the action is null but its id is kept, so it can be matched
       // once the procedure is added.
       EXPECT_EQ(up->getAction(0), nullptr);
       EXPECT_EQ(up->getActionId(0).getText(), IString("Later"));
       // Here the id itself is null. No action was wanted, so nothing is reported, in contrast to
       // "Later" above.
       EXPECT_EQ(trigger->getAction(1), nullptr);
       EXPECT_TRUE(trigger->getActionId(1).isNull());
       EXPECT_EQ(trigger->getAction(0), f.structure->locateProcedure("Up"));
     }},
    {"NumericCorrelationsTakeNoActions", R"(  CreateTrigger trigger-id="T" trigger-description=null
  CreateCorrelation trigger-id="T" correlation-id="n" statemodel=NUMERIC evaluationrank=0
  AssignCorrelationAction trigger-id="T" correlation-id="n" satisfied-action-id="Up" none-satisfied-action-id=null
  AssignCorrelationHistory trigger-id="T" correlation-id="n" satisfied-history-msg="yes" none-satisfied-history-msg="no" unevaluated-history-msg="?")",
     {{8, 4520, "n"}},
     [](InterpreterFixture &f) {
       ZelTrigger::Correlation *n = f.structure->locateTrigger("T")->locateCorrelation("n");
       // The refused assignment, reported with severity 8, leaves no trace, not even the id.
       EXPECT_TRUE(n->getActionId(1).isNull());
       // A numeric correlation does take history messages; the satisfied one is in slot 2, as for
       // three states.
       EXPECT_EQ(ZelImmStr::getText(n->getHistoryMsg(2)), IString("yes"));
     }},
    {"HistoryMessagesFollowTheStateModel", R"(  CreateTrigger trigger-id="T" trigger-description=null
  CreateCorrelation trigger-id="T" correlation-id="two" statemodel=TWO-STATE evaluationrank=0
  CreateCorrelation trigger-id="T" correlation-id="three" statemodel=THREE-STATE evaluationrank=0
  AssignCorrelationHistory trigger-id="T" correlation-id="two" satisfied-history-msg="yes" none-satisfied-history-msg="no" unevaluated-history-msg="?"
  AssignCorrelationHistory trigger-id="T" correlation-id="three" satisfied-history-msg="yes" none-satisfied-history-msg=null unevaluated-history-msg="?")",
     {},
     [](InterpreterFixture &f) {
       ZelResource::Trigger *trigger = f.structure->locateTrigger("T");
       ZelTrigger::Correlation *two = trigger->locateCorrelation("two");
       ZelTrigger::Correlation *three = trigger->locateCorrelation("three");
       // Slots follow the result values: 0 and 1 for two states, 0 (unevaluated) to 2 for
       // three.
       EXPECT_EQ(ZelImmStr::getText(two->getHistoryMsg(0)), IString("no"));
       EXPECT_EQ(ZelImmStr::getText(two->getHistoryMsg(1)), IString("yes"));
       // Two states have no unevaluated result, so the "?" given for "two" has no slot and is
       // dropped without a report.
       EXPECT_EQ(two->getHistoryMsg(2), nullptr);
       EXPECT_EQ(ZelImmStr::getText(three->getHistoryMsg(0)), IString("?"));
       // A null message leaves its slot empty and does not move the others: "yes" stays in slot 2.
       EXPECT_EQ(three->getHistoryMsg(1), nullptr);
       EXPECT_EQ(ZelImmStr::getText(three->getHistoryMsg(2)), IString("yes"));
     }},
    {"DestroyWarnsForWhatIsMissing", R"(  CreateTrigger trigger-id="T" trigger-description=null
  CreateCorrelation trigger-id="T" correlation-id="c" statemodel=TWO-STATE evaluationrank=0
  DestroyCorrelation trigger-id="T" correlation-id="c"
  DestroyCorrelation trigger-id="T" correlation-id="c"
  DestroyCorrelation trigger-id="U" correlation-id="c"
  DestroyTrigger trigger-id="T"
  DestroyTrigger trigger-id="T")",
     {{4, 4236, "c"}, {4, 4172, "U"}, {4, 4172, "T"}},
     [](InterpreterFixture &f) { EXPECT_EQ(f.structure->locateTrigger("T"), nullptr); }},
    {"TimersAreDefinedWithWhatIsMissingReported", R"(  CreateTimer timer-id="tm" description="ticks" action-id="Fire" delay-variable-id="delay" variable-resource-id="ghost" modifiers=1
  CreateTimer timer-id="tn" description=null action-id="Fire" modifiers=0
  DestroyTimer timer-id="tn"
  DestroyTimer timer-id="tn")",
     {{4, 4144, "Fire"}, {4, 4444, "ghost"}, {4, 4144, "Fire"}, {4, 4432, "tn"}},
     [](InterpreterFixture &f) {
       ZelResource::Timer *timer = f.structure->locateTimer("tm");
       ASSERT_NE(timer, nullptr);
       // The timer is created in spite of the missing action and the missing resource. It is
       // marked broken and keeps the ids it was given, as the next lines check.
       EXPECT_TRUE(timer->isBroken());
       // Follows from modifiers=1; the timers with modifiers=0 end with their first expiry.
       EXPECT_TRUE(timer->isPermanent());
       EXPECT_EQ(timer->getActionId().getText(), IString("Fire"));
       EXPECT_EQ(timer->getDelayVariableId().getText(), IString("delay"));
       // The first DestroyTimer removes "tn" quietly and the second warns with 4432, so just one
       // such report is expected.
       EXPECT_EQ(f.structure->locateTimer("tn"), nullptr);
     }},
    {"StartAndStopCheckInTheirOrder", R"(  CreateTimer timer-id="tm" description=null action-id="Fire" modifiers=0
  StartTimer timer-id="none" timer=(2, 5000)
  StopTimer timer-id="none"
  StartTimer timer-id="tm" timer=(2, 5000) time-ref="R"
  StartTimer timer-id="tm" timer=(2, 5000)
  StopTimer timer-id="tm"
  AddByName resource-id=["a"]
  StartTimer timer-id="tm" timer=(2, 5000)
  AddByName resource-id=["b"]
  StartTimer timer-id="tm" timer=(2, 5000)
  ClearResourceSelection
  AddByName resource-id=["b"]
  StopTimer timer-id="tm"
  StopTimer timer-id="tm")",
     {{4, 4144, "Fire"}, {8, 4432, "none"}, {4, 4432, "none"}, {8, 4504, "R"}, {8, 4100, ""}, {8, 4100, ""},
      {8, 4440, "tm(a)"}, {4, 4436, "tm(b)"}},
     [](InterpreterFixture &f) {
       // The reports show the order of the checks: first the timer, then the time reference, then
       // the selection. "none" and "R" are reported although nothing is selected, and 4100 appears
       // only once those two are in order. An unknown timer is severity 8 for a start but 4 for a
       // stop.
       ZelResource::Timer *timer = f.structure->locateTimer("tm");
       // With "a" and "b" both selected, the second start reports "tm(a)" because that time-out
       // already runs, but it still starts the one on "b". The time-out on "a" is left as it was.
       EXPECT_NE(timer->locateTimeout(f.structure->locateResource("a")), nullptr);
       // The first stop ends the time-out on "b" and the second finds none, hence the single
       // warning "tm(b)". "a" was not selected at that point and keeps running.
       EXPECT_EQ(timer->locateTimeout(f.structure->locateResource("b")), nullptr);
     }},
    {"ABrokenTimerStartsOnlyByDelayOrDate", R"(  CreateTimer timer-id="tm" description=null action-id="Fire" variable-resource-id="ghost" modifiers=0
  AddByName resource-id=["a"]
  StartTimer timer-id="tm" timer=(0, 0)
  StartTimer timer-id="tm" timer=(2, 5000))",
     {{4, 4144, "Fire"}, {4, 4444, "ghost"}, {8, 4444, "tm(ghost)"}},
     [](InterpreterFixture &f) {
       // With timer=(0, 0) the delay would come from a variable of "ghost", which does not exist,
       // so that start fails with "tm(ghost)". With (2, 5000) the delay is in the instruction, the
       // variable is not needed and the timer runs.
       EXPECT_NE(f.structure->locateTimer("tm")->locateTimeout(f.structure->locateResource("a")), nullptr);
     }},
    {"TimeReferencesAreSetAndRemoved", R"(  SetTimeRef time-ref-id="R" time-ref-description="east" gmt-offset=3600000
  SetTimeRef time-ref-id="R" time-ref-description="east" gmt-offset=7200000
  SetTimeRef time-ref-id="Q" time-ref-description=null gmt-offset=0
  RemoveTimeRef time-ref-id="Q"
  RemoveTimeRef time-ref-id="Q")",
     {{4, 4504, "Q"}},
     [](InterpreterFixture &f) {
       ASSERT_NE(f.structure->locateTimeRef("R"), nullptr);
       // Setting a known reference again replaces its offset: 3600000 became 7200000.
       EXPECT_EQ(f.structure->locateTimeRef("R")->getOffsetFromGMT(), 7200000U);
       EXPECT_EQ(f.structure->locateTimeRef("Q"), nullptr);
     }},
    {"HistoryMapsLoseNumbersAndGoWhenEmpty", R"(  AddVariableHistory variable-id="OpState" history-messages=[(1, "online"), (2, "offline")]
  AddVariableHistory variable-id="Other" history-messages=[(1, "one")]
  AddVariableHistory variable-id="Last" history-messages=[(1, "one")]
  RemoveVariableHistory variable-id="OpState" history-numbers=[1, 3]
  RemoveVariableHistory variable-id="Other" history-numbers=[1]
  RemoveVariableHistory variable-id="Last" history-numbers=[]
  RemoveVariableHistory variable-id="Never" history-numbers=[1])",
     // The loader warns of the empty array.
     {{4, 4280, "OpState: 3"}, {4, 4280, "Never"}, {4, 4428, "UINT-ARRAY"}},
     [](InterpreterFixture &f) {
       ZelVariable::HistoryMap *map = f.structure->locateVariableHistoryMap("OpState");
       ASSERT_NE(map, nullptr);
       bool insert = false;
       // Number 1 is gone although the same instruction also named 3, which the map lacks. Each
       // number is handled by itself, and the missing one costs a warning.
       EXPECT_EQ(map->locateMessage(1, &insert), nullptr);
       EXPECT_EQ(ZelImmStr::getText(map->locateMessage(2, &insert)), IString("offline"));
       // Removing the only message takes the whole map away.
       EXPECT_EQ(f.structure->locateVariableHistoryMap("Other"), nullptr);
       // An empty list of numbers removes the map with all its messages, in spite of the loader's
       // warning.
       EXPECT_EQ(f.structure->locateVariableHistoryMap("Last"), nullptr);
     }},
    {"HistoryRecordsGoToTheirResources", R"(  RecordHistory history-message="global"
  RecordResourceHistory resource-history-message="nothing selected"
  RecordVariableHistory variable-id="v"
  RecordWinningVoteHistory request-id="Online"
  AddByName resource-id=["a"]
  RecordResourceHistory resource-history-message="for a"
  RecordVariableHistory variable-id="v")",
     {{8, 4100, ""}, {8, 4100, ""}, {8, 4100, ""}},
     [](InterpreterFixture &f) {
       // Only RecordHistory works without a selection. The three record instructions after it are
       // refused with 4100, and their texts must not land among the messages of no resource.
       EXPECT_EQ(history(f, nullptr), Strings{"global"});
       const Strings recorded = history(f, "a");
       // Stops here if a message is missing, because both are indexed below; they are expected in
       // the order they were recorded.
       ASSERT_EQ(recorded.size(), 2U);
       EXPECT_EQ(recorded[0], "for a");
       // Only the message number and the variable's name are compared, so the rest of the wording
       // can change.
       EXPECT_NE(recorded[1].find("ZELL6181I Variable v"), std::string::npos) << recorded[1];
       // "b" exists but was not selected, so nothing is recorded for it.
       EXPECT_TRUE(history(f, "b").empty());
     }},
    {"DefinitionsNeedAnOpenUpdate", R"(  CompleteConfiguration
  CreateTrigger trigger-id="T" trigger-description=null
  CreateTimer timer-id="tm" description=null action-id="Fire" modifiers=0
  AddVariableHistory variable-id="v" history-messages=[(1, "one")])",
     {{8, 4204, ""}, {8, 4204, ""}, {8, 4204, ""}},
     [](InterpreterFixture &f) {
       // The body starts by completing the update that was opened in front of it. Each of the
       // three definitions is then refused with severity 8 and must leave nothing behind.
       EXPECT_EQ(f.structure->locateTrigger("T"), nullptr);
       EXPECT_EQ(f.structure->locateTimer("tm"), nullptr);
       EXPECT_EQ(f.structure->locateVariableHistoryMap("v"), nullptr);
     }},
};

TEST_P(RuleInstructionsTest, ProgramChangesTheModel) {
  const Program &program = GetParam();
  // The line break at the end is needed: the body's first instruction has to begin on a line of
  // its own.
  ASSERT_TRUE(runMain(std::string("  UpdateConfiguration update-mode=COMPLETE config-source-id=\"S\"\n") +
                      program.body));
  // Sorting makes the order of the reports irrelevant, which matters where the loader reports as
  // well as the running program.
  EXPECT_EQ(sorted(reports()), sorted(program.reports));
  program.check(*this);
}

INSTANTIATE_TEST_SUITE_P(Programs, RuleInstructionsTest, ::testing::ValuesIn(cv_programs),
                         [](const ::testing::TestParamInfo<Program> &info) { return info.param.name; });

// A trigger on "OpState" whose satisfied action marks the resource "seen".
constexpr const char *cv_szRule = R"(  UpdateConfiguration update-mode=COMPLETE config-source-id="S"
  AddGlobalProcedure procedure-id="Up" evaluationrank=0
    SetVariable variables=[("seen", 1, null)]
  end
  CreateTrigger trigger-id="T" trigger-description=null
  CreateCorrelation trigger-id="T" correlation-id="up" statemodel=TWO-STATE evaluationrank=0
  AddCorrelationOperator trigger-id="T" correlation-id="up" operators=[(0x300, "OpState", null, 1)]
  AssignCorrelationAction trigger-id="T" correlation-id="up" satisfied-action-id="Up" none-satisfied-action-id=null
  AddByName resource-id=["r"]
  LinkToTrigger trigger-id=["T"]
  CompleteConfiguration
  Evaluate)";

TEST_F(InterpreterFixture, CorrelationsRunTheirActionsUnlessTheChangeIsTransient) {
  resource("r");
  // "OpState" does not exist yet, so the closing Evaluate has no satisfied correlation and "Up"
  // does not run.
  ASSERT_TRUE(runMain(cv_szRule));
  ASSERT_TRUE(reports().empty());
  // The value would satisfy the correlation, but IGNORE-CHANGE keeps the write from being noticed.
  // Even the Evaluate behind it leaves the correlation without a result and the action unrun.
  ASSERT_TRUE(runMain(R"(  AddByName resource-id=["r"]
  SetTransientVariable change=IGNORE-CHANGE variables=[("OpState", 1, null)]
  Evaluate)"));
  EXPECT_EQ(variable(*this, "r", "OpState"), "1 -");
  EXPECT_EQ(variable(*this, "r", "seen"), "absent");
  EXPECT_EQ(variable(*this, "r", "correlation/up"), "absent");
  // "OpState" already is 1 from the run before. Deleting it and writing 1 again gives a change
  // from nothing to 1, and by the time of Evaluate the correlation is satisfied and "Up" sets
  // "seen".
  ASSERT_TRUE(runMain(R"(  AddByName resource-id=["r"]
  SetTransientVariable change=PROCESS-CHANGE variables=[("OpState", 1, null)]
  SetVariable variables=[("OpState", 0, null)]
  SetVariable variables=[("OpState", 1, null)]
  Evaluate)"));
  EXPECT_EQ(variable(*this, "r", "seen"), "1 -");
  EXPECT_EQ(variable(*this, "r", "correlation/up"), "1 -");
  // Writing 0 without a text deletes the variable, and its correlation follows.
  ASSERT_TRUE(runMain(R"(  AddByName resource-id=["r"]
  SetVariable variables=[("OpState", 0, null)]
  Evaluate)"));
  EXPECT_EQ(variable(*this, "r", "OpState"), "absent");
  EXPECT_EQ(variable(*this, "r", "correlation/up"), "absent");
}

// An open update with the action "Fire", which marks its resource "fired".
constexpr const char *cv_szFire = R"(  UpdateConfiguration update-mode=COMPLETE config-source-id="S"
  AddGlobalProcedure procedure-id="Fire" evaluationrank=0
    SetVariable variables=[("fired", 1, null)]
  end
)";

TEST_F(InterpreterFixture, TimersExpireInVirtualTimeAndRunTheirAction) {
  // The timer names "delay" as its delay variable and no resource for it, so the 3000 milliseconds
  // are read from "r", on which the timer is started with timer=(0, 0).
  resource("r")->setVar("delay", 3000, nullptr);
  ASSERT_TRUE(runMain(std::string(cv_szFire) + R"(  CreateTimer timer-id="tm" description=null action-id="Fire" delay-variable-id="delay" modifiers=0
  CompleteConfiguration
  AddByName resource-id=["r"]
  StartTimer timer-id="tm" timer=(0, 0)
  Evaluate)"));
  ASSERT_TRUE(reports().empty());
  ZelResource::Timer *timer = structure->locateTimer("tm");
  ASSERT_NE(timer->locateTimeout(structure->locateResource("r")), nullptr);
  // Starting the timer must not run its action, not even with the Evaluate in the same program.
  EXPECT_EQ(variable(*this, "r", "fired"), "absent");

  // One millisecond short of the delay. The variable is checked after both processTimeouts and an
  // Evaluate, so "absent" cannot just mean that the action is still waiting to run.
  clock.advance(std::chrono::milliseconds(2999));
  structure->processTimeouts();
  ASSERT_TRUE(runMain("  Evaluate"));
  EXPECT_EQ(variable(*this, "r", "fired"), "absent");

  // 2999 + 1 = 3000: a time-out counts as expired at the exact moment it is due, not only after
  // it.
  clock.advance(std::chrono::milliseconds(1));
  structure->processTimeouts();
  ASSERT_TRUE(runMain("  Evaluate"));
  EXPECT_EQ(variable(*this, "r", "fired"), "1 -");
  // Not permanent: the time-out is gone.
  EXPECT_EQ(timer->locateTimeout(structure->locateResource("r")), nullptr);
  // The timer's own list and the count of the whole structure must agree; a time-out left in one
  // of them would be found here.
  EXPECT_EQ(structure->getNumberOfTimeouts(), 0U);
}

TEST_F(InterpreterFixture, StoppingATimerKeepsItsActionFromRunning) {
  resource("r");
  ASSERT_TRUE(runMain(std::string(cv_szFire) + R"(  CreateTimer timer-id="tm" description=null action-id="Fire" modifiers=0
  CompleteConfiguration
  AddByName resource-id=["r"]
  StartTimer timer-id="tm" timer=(2, 1000)
  StopTimer timer-id="tm")"));
  ASSERT_TRUE(reports().empty());
  // Twice the delay of 1000 milliseconds, so a time-out that had survived StopTimer would be due
  // by now.
  clock.advance(std::chrono::seconds(2));
  structure->processTimeouts();
  ASSERT_TRUE(runMain("  Evaluate"));
  EXPECT_EQ(variable(*this, "r", "fired"), "absent");
}

// An action named before its procedure exists is taken up when the procedure is added.
TEST_F(InterpreterFixture, MissingActionsAreTakenUpByTheirProcedures) {
  ASSERT_TRUE(runMain(R"(  UpdateConfiguration update-mode=COMPLETE config-source-id="S"
  CreateTrigger trigger-id="T" trigger-description=null
  CreateCorrelation trigger-id="T" correlation-id="c" statemodel=TWO-STATE evaluationrank=0
  AssignCorrelationAction trigger-id="T" correlation-id="c" satisfied-action-id="Later" none-satisfied-action-id=null
  CreateTimer timer-id="tm" description=null action-id="Later" modifiers=0
  CompleteConfiguration)"));
  // The name is missing in two places, the correlation and the timer, and each of them warns for
  // itself.
  EXPECT_EQ(reports(), (std::vector<Report>{{4, 4144, "Later"}, {4, 4144, "Later"}}));
  // A later update from another source brings the procedure. The trigger and the timer of "S" are
  // not named in it and have to find the action all the same.
  ASSERT_TRUE(runMain(R"(  UpdateConfiguration update-mode=PARTIAL config-source-id="P"
  AddGlobalProcedure procedure-id="Later" evaluationrank=0
    ClearResourceSelection
  end
  CompleteConfiguration)"));
  ZelGlobalProcedure *later = structure->locateProcedure("Later");
  // Must come before the comparisons: if "later" were null, an action that was still missing would
  // be equal to it and the test would pass.
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(structure->locateTrigger("T")->locateCorrelation("c")->getAction(1), later);
  EXPECT_EQ(structure->locateTimer("tm")->getAction(), later);
}

// A global procedure names variables, timers, time references and texts by interned handles.
TEST_F(InterpreterFixture, GlobalProceduresUseTheInstructionsWithHandles) {
  resource("r")->setVar("v", 3, "x");
  // The body of "G" is only stored here. Its StopTimer for the unknown "nothing" warns when "G"
  // runs, so this first program ends without a report.
  ASSERT_TRUE(runMain(std::string(cv_szFire) + R"(  CreateTimer timer-id="tm" description=null action-id="Fire" modifiers=0
  CreateTrigger trigger-id="T" trigger-description=null
  CreateCorrelation trigger-id="T" correlation-id="c" statemodel=THREE-STATE evaluationrank=0
  AddGlobalProcedure procedure-id="G" evaluationrank=0
    SetTxtVariable variables=[("v", "from G")]
    CopyVariable copy-specs=[("v", "c"), ("none", "v2")]
    SetTransientVariable change=IGNORE-CHANGE variables=[("quiet", 2, "q")]
    StartTimer timer-id="tm" timer=(2, 5000)
    StopTimer timer-id="nothing"
    RecordResourceHistory resource-history-message="G ran"
    SetTimeRef time-ref-id="R" time-ref-description="g" gmt-offset=60000
    AssignCorrelationHistory trigger-id="T" correlation-id="c" satisfied-history-msg="up" none-satisfied-history-msg=null unevaluated-history-msg="?"
  end
  CompleteConfiguration)"));
  ASSERT_TRUE(reports().empty());
  ZelResource *r = structure->locateResource("r");
  // Queues "G" for "r"; the next Evaluate runs it. "r" is then the selected resource, which is why
  // the body of "G" has no AddByName.
  structure->locateProcedure("G")->addForEvaluation(r);
  // The correlation's history needs an open update, as in any procedure.
  ASSERT_TRUE(runMain("  UpdateConfiguration update-mode=PARTIAL config-source-id=\"S\"\n  Evaluate\n  CompleteConfiguration"));
  // Copying the missing variable "none" to "v2" brings no report, so the unknown timer is the only
  // one.
  EXPECT_EQ(reports(), (std::vector<Report>{{4, 4432, "nothing"}}));
  // SetTxtVariable replaced "x" and kept the 3. The copy comes after it in "G", so "c" has the new
  // text and not the old one.
  EXPECT_EQ(variable(*this, "r", "v"), "3 from G");
  EXPECT_EQ(variable(*this, "r", "c"), "3 from G");
  EXPECT_EQ(variable(*this, "r", "quiet"), "2 q");
  EXPECT_NE(structure->locateTimer("tm")->locateTimeout(r), nullptr);
  EXPECT_EQ(history(*this, "r"), Strings{"G ran"});
  ASSERT_NE(structure->locateTimeRef("R"), nullptr);
  EXPECT_EQ(structure->locateTimeRef("R")->getOffsetFromGMT(), 60000U);
  ZelTrigger::Correlation *c = structure->locateTrigger("T")->locateCorrelation("c");
  // The correlation has three states, so unevaluated is slot 0 and satisfied slot 2. The message
  // for slot 1 was given as null.
  EXPECT_EQ(ZelImmStr::getText(c->getHistoryMsg(0)), IString("?"));
  EXPECT_EQ(ZelImmStr::getText(c->getHistoryMsg(2)), IString("up"));
}

// Actions that keep queuing each other, run by an evaluation outside any procedure as at the
// end of a work item, end at the step limit instead of holding the engine.
TEST_F(InterpreterFixture, ActionsOfAnEvaluationOutsideAProcedureShareTheStepLimit) {
  resource("r");
  // The two actions undo each other: when "flip" is 1 the correlation is satisfied and "Down"
  // takes the variable away, and without it "Up" sets it to 1 again. The program has no Evaluate,
  // so the loop does not begin here.
  ASSERT_TRUE(runMain(R"(  UpdateConfiguration update-mode=COMPLETE config-source-id="S"
  AddGlobalProcedure procedure-id="Down" evaluationrank=0
    SetVariable variables=[("flip", 0, null)]
  end
  AddGlobalProcedure procedure-id="Up" evaluationrank=0
    SetVariable variables=[("flip", 1, null)]
  end
  CreateTrigger trigger-id="T" trigger-description=null
  CreateCorrelation trigger-id="T" correlation-id="c" statemodel=TWO-STATE evaluationrank=0
  AddCorrelationOperator trigger-id="T" correlation-id="c" operators=[(0x300, "flip", null, 1)]
  AssignCorrelationAction trigger-id="T" correlation-id="c" satisfied-action-id="Down" none-satisfied-action-id="Up"
  AddByName resource-id=["r"]
  LinkToTrigger trigger-id=["T"]
  CompleteConfiguration)"));
  ASSERT_TRUE(reports().empty());
  context->reset();
  // The loop has no end of its own, so the limit decides how long the test runs; a small one is
  // enough.
  context->setStepLimit(500);
  // The change is made directly in the model and evaluated directly with the context, so no main
  // procedure is there whose steps could be counted.
  structure->locateResource("r")->setVar("flip", 1, nullptr);
  structure->evaluate(context.get(), 0);
  // 12 is above the 4 and 8 that the reports in these tests carry: the evaluation is broken off
  // and does not just warn.
  EXPECT_EQ(context->getRetCode(), 12U);
  // The return code carries the outward reason number, so the internal code has to be translated
  // through reasonInfo before it is compared.
  EXPECT_EQ(context->getRetCodeReason(), ZelPCode::reasonInfo(ZelPCode::rsnStepLimitExceeded).uReasonCode);
  // The count must not run past the limit, even though many short actions share it and none of
  // them comes near 500 steps alone.
  EXPECT_LE(context->getExecutionStep(), 500U);
  // The next work item has its steps again.
  context->reset();
  // A plain instruction has to run to its end and take effect, which shows that reset() clears the
  // failure along with the steps used.
  ASSERT_TRUE(runMain("  SetClusterName cluster-name=\"again\""));
  EXPECT_EQ(structure->getClusterName().getText(), IString("again"));
}

}  // namespace
