/*
 * Runs small procedures on an interpreter context and checks what the context keeps: return code
 * and reason, problem count, suppressed warnings, execution step, footprint, trace lines and reply
 * tables. A test builds a vector with VectorBuilder, loads it through the fixture, runs the
 * procedure and then reads the context or decodes the reply. The interpreter's methods take part
 * by reporting warnings or by starting a nested procedure on the same context. Much of this state
 * outlives a run and lasts until reset, so the order of load, reset and run matters in these
 * tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "engine/language/Executive.h"
#include "engine/language/Instruction.h"
#include "engine/language/InstructionTable.h"
#include "engine/language/Preprocessor.h"
#include "engine/language/TableCursor.h"
#include "engine/language/Translate.h"
#include "engine/language/testing/DecodedVector.h"
#include "engine/language/testing/PCodeFixture.h"

namespace ZelPCode::testing {
namespace {

using ZelDataVector::rcInstructionError;
using ZelDataVector::rcWarning;
using ZelDataVector::rcWorkItemError;
using ZelDataVector::VectorBuilder;

// Evaluate runs the procedure `callee` (when set) on the same context; Bind and Unbind
// report warnings.
class NestingInterpreter : public Interpreter {
 public:
  // The nested run shares the caller's context, so its steps, reports and nesting depth add to
  // those of the caller.
  void evaluate(Context &context) override {
    if (callee) context.runProcedure(*callee);
  }
  void bind(Context &context) override {
    ++binds;
    // Asked before the report is made, so the flags show what the suppression state alone decides.
    // Each Bind overwrites them, and a test sees the answers of the last one.
    bindWarningReported = context.isReported(rcWarning, ZelDataVector::rsnNoResourcesSelected);
    bindErrorReported = context.isReported(ZelDataVector::rcInstructionError, ZelDataVector::rsnNoResourcesSelected);
    context.setRetCode(rcWarning, ZelDataVector::rsnNoResourcesSelected);
  }
  void unbind(Context &context) override {
    unbindWarningReported = context.isReported(rcWarning, ZelDataVector::rsnNoMatches);
    context.setRetCode(rcWarning, ZelDataVector::rsnNoMatches, "unbound");
  }

  Procedure *callee = nullptr;
  unsigned binds = 0;
  // What the last Bind and Unbind were told of their reports before making them.
  bool bindWarningReported = false, bindErrorReported = false, unbindWarningReported = false;
};

// A context that also supports the selection conditions 1 to 4, as the query context does.
class SelectionContext : public Interpreter::Context {
 public:
  using Context::Context;
  bool isBranchConditionSupported(Word condition) const override {
    // Anything outside 1 to 4 is left to the base context, so the conditions it supports keep
    // working here.
    return (condition >= 1 && condition <= 4) || Context::isBranchConditionSupported(condition);
  }
};

class ContextTest : public PCodeTest {
 protected:
  // Reads the procedure `id` of one vector, made with `builder`'s strings.
  Procedure *load(VectorBuilder &builder, const char *id, const std::vector<Instruction> &instructions,
                  const char *workItem = "") {
    // The id must be among the builder's strings before the dictionary is added, and the same goes
    // for texts used by the instructions. Callers therefore obtain their string words before or
    // while they build the argument list.
    builder.string(id);
    builder.addDictionary().addProcedure(id, instructions);
    vectors.push_back(builder.build());
    ZelDataVector::InpMsg &reader = read(vectors.back(), context, workItem);
    // EXPECT and not ASSERT, because gtest's fatal assertions need a function returning void.
    // After a refusal the helper goes on and returns whatever the lookup gives.
    EXPECT_TRUE(lastReadAccepted) << refusal();
    return procedure(reader, id);
  }
  static Instruction suppress(Word opcode, Word state, std::initializer_list<Word> reasons) {
    Content content;
    // The operands are the opcode concerned, the state, the number of reasons and the reasons:
    // suppress(instBind, 1, {4100}) gives instBind, 1, 1, 4100.
    content.words({opcode, state, static_cast<Word>(reasons.size())});
    for (Word reason : reasons) content.word(reason);
    return {instSetWarningSuppression, content};
  }
  static Instruction branch(Word condition, Word label) {
    // The last two words are the branch target. They are left zero because loading fills them in
    // from the label.
    return {instBranch, Content().words({condition, label, 0, 0})};
  }
  static Instruction label(Word text) { return {instBranchLabel, Content().word(text)}; }
  static Instruction plain(Word opcode) { return {opcode, {}}; }

  // The rows of every table of the reply by table id, each as its fixed cells (texts, or
  // numbers in decimal) by column id; the texts of all blocks go to `blocks`.
  std::map<Word, std::vector<std::map<Word, std::string>>> replyRows(ZelDataVector::OutMsg &reply,
                                                                     std::vector<std::string> &blocks) {
    // The reply is written out as a real vector and decoded again, so the tests see what a
    // receiver would get and not the reply's internal state.
    ZelDataVector::testing::Decoded decoded =
        ZelDataVector::testing::decode(reply.externalizeVector(context.getRetCode(), context.getRetCodeReason()));
    std::map<Word, std::vector<std::map<Word, std::string>>> rows;
    for (const auto &[layout, sub] : decoded.tables) {
      ZelDataVector::TableCursor cursor(sub, layout, false);
      for (cursor.setToFirstRow(); cursor.isValidRow(); cursor.setToNextRow()) {
        std::map<Word, std::string> row;
        for (Word c = 0; c < layout.descriptor.uFixedCount; ++c) {
          const Word id = cursor.getFixedColumnId(c), value = cursor.getFixed(c);
          // A string column holds an index into the decoded texts, while other columns hold the
          // number itself.
          row[id] = ZelDataVector::isStringColumn(id) ? decoded.texts[value] : std::to_string(value);
        }
        // Takes the first column of each block. Blocks of all tables end up in one list, so a test
        // that compares the list as a whole also checks that no other table added any.
        for (Word b = 0; b < cursor.getBlockCount(); ++b) blocks.push_back(decoded.texts[cursor.getBlock(b, 0)]);
        rows[layout.descriptor.uTableId].push_back(row);
      }
    }
    return rows;
  }

  // Declared before the context, which is given its address, so that it is destroyed after the
  // context.
  NestingInterpreter interpreter;
  Interpreter::Context context{&interpreter};
  // A list does not move its elements when it grows, so a vector that was read earlier stays in
  // place when the test loads another, as with INNER and OUTER.
  std::list<std::vector<unsigned char>> vectors;
};

TEST_F(ContextTest, TheWorstCodeWinsAndAnEqualCodeKeepsTheHigherReason) {
  context.setRetCode(rcWarning, ZelDataVector::rsnTriggerNotFound);  // 4172
  // Same code with the lower reason 4100, so 4172 stays.
  context.setRetCode(rcWarning, ZelDataVector::rsnNoResourcesSelected);
  EXPECT_EQ(context.getRetCodeReason(), 4172u);
  context.setRetCode(rcInstructionError, ZelDataVector::rsnUnsupportedInstruction);
  // A warning after an error leaves 8:4264 in place but still counts as the fourth problem. The
  // information report below does not count.
  context.setRetCode(rcWarning, ZelDataVector::rsnInvalidStateModel);
  EXPECT_EQ(context.getRetCode(), 8u);
  EXPECT_EQ(context.getRetCodeReason(), 4264u);
  EXPECT_EQ(context.getNumberOfReportedProblems(), 4u);
  context.setRetCode(ZelDataVector::rcInformation, ZelDataVector::rsnProcessingConfigPart);
  EXPECT_EQ(context.getNumberOfReportedProblems(), 4u);

  // Both orders must end at 4108, the higher of 4100 and 4108, so the result does not depend on
  // which report came first.
  for (auto order : {std::pair{ZelDataVector::rsnNoResourcesSelected, ZelDataVector::rsnBrokenRelationships},
                     std::pair{ZelDataVector::rsnBrokenRelationships, ZelDataVector::rsnNoResourcesSelected}}) {
    // Returns the code it clears. The 8 comes from the error above on the first pass and from the
    // error at the end of the loop body on the second.
    EXPECT_EQ(context.resetRetCode(), 8u);
    context.setRetCode(rcWarning, order.first);
    context.setRetCode(rcWarning, order.second);
    EXPECT_EQ(context.getRetCodeReason(), 4108u);
    context.setRetCode(rcInstructionError, ZelDataVector::rsnUnsupportedInstruction);
  }
  EXPECT_EQ(traceLines().back(), "KARVE-SETRETCODE 8:4264:Unsupported instruction");
  context.reset();
  EXPECT_EQ(context.getRetCode(), 0u);
  EXPECT_EQ(context.getNumberOfReportedProblems(), 0u);
}

TEST_F(ContextTest, AReportFromAnInstructionAddsAReplyRowATraceLineAndADumpOfTheProcedure) {
  VectorBuilder builder;
  // The test interpreter does not implement ClearResourceSelection, so the base class reports it
  // as unsupported. The run still goes on to Unbind, which gives the second report.
  Procedure *p = load(builder, "P", {plain(instClearResourceSelection), plain(instUnbind)}, "WI");
  ZelDataVector::InpMsg &reader = *readers.back();
  context.runProcedure(*p);
  EXPECT_EQ(context.getRetCode(), 8u);
  EXPECT_EQ(context.getRetCodeReason(), 4264u);
  const std::vector<std::string> expectedTrace = {
      "KARVE-PCODE WI.P.1:ClearResourceSelection", "KARVE-SETRETCODE 8:4264:Unsupported instruction",
      "KARVE-PCODE WI.P.2:Unbind", "KARVE-SETRETCODE 4:4104:No matches (unbound)"};
  // Must hold before the next line steps back four entries from the end. Earlier trace lines, if
  // there are any, are left out of the comparison.
  ASSERT_GE(traceLines().size(), 4u);
  EXPECT_EQ(std::vector<std::string>(traceLines().end() - 4, traceLines().end()), expectedTrace);

  ZelDataVector::OutMsg *reply = reader.getOutMsg();
  reply->makeDump(&context);
  std::vector<std::string> dumpLines;
  auto rows = replyRows(*reply, dumpLines);
  const auto &retCodes = rows[ZelDataVector::cv_uRetCodeTableId];
  ASSERT_EQ(retCodes.size(), 2u);
  EXPECT_EQ(retCodes[0].at(0xB010), "8");
  EXPECT_EQ(retCodes[0].at(0xB020), "4264");
  EXPECT_EQ(retCodes[0].at(0xB031), "WI.P");
  EXPECT_EQ(retCodes[0].at(0xB040), "1");
  EXPECT_EQ(retCodes[0].at(0xB050), std::to_string(instClearResourceSelection));
  EXPECT_EQ(retCodes[0].at(0xB061), "ClearResourceSelection");
  EXPECT_EQ(retCodes[0].at(0xB080), "1");
  EXPECT_EQ(retCodes[0].at(0xB071), "Unsupported instruction");
  // The reply words the extra text differently from the trace: "PROBLEM WITH: unbound" here,
  // "(unbound)" there.
  EXPECT_EQ(retCodes[1].at(0xB071), "No matches, PROBLEM WITH: unbound");
  EXPECT_EQ(retCodes[1].at(0xB080), "2");
  const auto &dumps = rows[ZelDataVector::cv_uDumpTableId];
  // Two reports came from P, but it is dumped once.
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_EQ(dumps[0].at(0x12011), "P");
  EXPECT_EQ(dumpLines, (std::vector<std::string>{"ClearResourceSelection", "Unbind"}));
}

TEST_F(ContextTest, AnEventNotFoundReportCarriesNoReasonOfItsOwn) {
  VectorBuilder builder;
  load(builder, "P", {});
  context.setRetCode(ZelDataVector::rcInformation, ZelDataVector::rsnEventNotFound, "event 3");
  // Code 2 is traced with reason 0 and an empty message, leaving just the caller's text in
  // brackets.
  EXPECT_EQ(traceLines().back(), "KARVE-SETRETCODE 2:0: (event 3)");
}

TEST_F(ContextTest, WarningsAreSuppressedPerInstructionUntilReset) {
  VectorBuilder builder;
  Procedure *p = load(builder, "P", {suppress(instBind, 1, {4100}), plain(instBind), plain(instUnbind)});
  // Clears whatever loading left in the context, so the counts below come from the run alone.
  context.reset();
  context.runProcedure(*p);
  EXPECT_EQ(interpreter.binds, 1u);
  EXPECT_EQ(context.getNumberOfReportedProblems(), 1u);  // only Unbind's
  EXPECT_EQ(context.getRetCodeReason(), 4104u);
  // An instruction can tell beforehand which of its reports would be suppressed.
  EXPECT_FALSE(interpreter.bindWarningReported);
  // The same reason with an error code is still reported, since suppression applies to warnings.
  EXPECT_TRUE(interpreter.bindErrorReported);
  EXPECT_TRUE(interpreter.unbindWarningReported);
  // Still suppressed in a later run on the same context; reset forgets it.
  context.runProcedure(*p);
  // The second run adds one more problem, again from Unbind, as Bind's warning stays suppressed.
  EXPECT_EQ(context.getNumberOfReportedProblems(), 2u);
  context.reset();
  unsigned char record[8];
  // A bare instruction record: its length of 8 bytes, then the opcode. With it setRetCode can be
  // called as if Bind had reported, since the opcode decides which suppressions apply.
  ZelDataVector::storeWord(record, 8);
  ZelDataVector::storeWord(record + 4, instBind);
  EXPECT_TRUE(context.setRetCode(rcWarning, ZelDataVector::rsnNoResourcesSelected, nullptr, "P", 1, 1, record));

  // Suppressed twice, enabled once: still suppressed; an empty list enables all.
  unsigned char reasons[8];
  // An array of numbers starts with its count, here one entry, the reason 4100.
  ZelDataVector::storeWord(reasons, 1);
  ZelDataVector::storeWord(reasons + 4, 4100);
  const ArrayOfUInts list(reasons);
  context.enableWarning(instBind, false, list);
  context.enableWarning(instBind, false, list);
  // Suppressions are counted: two made and one taken back leave one in force, so the warning below
  // is still held back.
  context.enableWarning(instBind, true, list);
  EXPECT_FALSE(context.setRetCode(rcWarning, ZelDataVector::rsnNoResourcesSelected, nullptr, "P", 1, 1, record));
  // Errors and reports outside a run (step 0) are never suppressed.
  EXPECT_TRUE(context.setRetCode(rcWarning, ZelDataVector::rsnNoResourcesSelected, nullptr, "P", 0, 1, record));
  EXPECT_TRUE(
      context.setRetCode(rcInstructionError, ZelDataVector::rsnNoResourcesSelected, nullptr, "P", 1, 1, record));
  // A count of zero makes the list empty. Enabling with it drops the remaining suppression in one
  // call, where a list naming 4100 takes back one at a time.
  unsigned char none[4] = {};
  context.enableWarning(instBind, true, ArrayOfUInts(none));
  EXPECT_TRUE(context.setRetCode(rcWarning, ZelDataVector::rsnNoResourcesSelected, nullptr, "P", 1, 1, record));
}

TEST_F(ContextTest, BranchesFollowConditionsAndAMissingLabelEndsOnlyItsProcedure) {
  VectorBuilder builder;
  const Word skip = builder.string("SKIP");
  const Word user1 = 0x10000001;
  interpreter.callee = load(builder, "INNER",
                            {branch(user1, skip),
                             plain(instBind),
                             label(skip),
                             {instSetUserBranchCondition, Content().words({user1, 1})},
                             branch(user1, 0),
                             plain(instBind)});
  VectorBuilder outer;
  // OUTER has a builder of its own because each load builds a complete vector from its builder.
  context.runProcedure(*load(outer, "OUTER", {plain(instEvaluate), plain(instBind)}));
  // INNER: the first branch is not taken (one Bind), the second ends INNER; OUTER goes on.
  EXPECT_EQ(interpreter.binds, 2u);
  // Both instructions of OUTER count, and so do five of the six in INNER; its last Bind lies
  // behind the branch that ended it. That makes 7 steps.
  EXPECT_EQ(context.getExecutionStep(), 2u + 6u - 1u);
  // Asked after the run, when no procedure is current. The answer is then true, although neither
  // INNER nor OUTER was made global.
  EXPECT_TRUE(context.isRunningGlobalProcedure());
}

TEST_F(ContextTest, AnUnknownOpcodeIsReportedAndSkipped) {
  VectorBuilder builder;
  Procedure *p = load(builder, "P", {plain(instBind), plain(instBind)});
  // Not loadable; made here by hand, as a program could only be by a fault.
  unsigned char *code = const_cast<unsigned char *>(p->getCode());
  // The first instruction starts 12 bytes into the code and its opcode lies 4 bytes further. The
  // length before it is left alone, because the run and the dump need it to find the second Bind.
  ZelDataVector::storeWord(code + 12 + 4, 0x01090001);
  context.reset();
  context.runProcedure(*p);
  EXPECT_EQ(interpreter.binds, 1u);
  EXPECT_EQ(context.getRetCode(), 8u);
  EXPECT_EQ(context.getRetCodeReason(), 4268u);
  EXPECT_EQ(dump(context, *p), (std::vector<std::string>{"????", "Bind"}));
}

TEST_F(ContextTest, AnEmptyProcedureRunsAndDumpsNothing) {
  VectorBuilder builder;
  Procedure *p = load(builder, "P", {});
  context.runProcedure(*p);
  EXPECT_EQ(context.getExecutionStep(), 0u);
  EXPECT_TRUE(dump(context, *p).empty());
}

TEST_F(ContextTest, ABranchOnASelectionConditionLoadsOnlyForAContextThatSupportsIt) {
  VectorBuilder builder;
  const Word loop = builder.string("LOOP");
  builder.string("P");
  builder.addDictionary().addProcedure(
      "P", {plain(instBind), plain(instBind), plain(instBind), label(loop), branch(1, loop)});
  // Each context reads its own copy, so the second read starts from the bytes as they were built,
  // whatever the first one did to its vector.
  std::vector<unsigned char> first = builder.build(), second = first;
  read(first, context);
  EXPECT_FALSE(lastReadAccepted);
  EXPECT_EQ(refusal(), "BRANCH CONDITION IS NOT SUPPORTED");
  SelectionContext selection(&interpreter);
  ZelDataVector::InpMsg &reader = read(second, selection);
  ASSERT_TRUE(lastReadAccepted) << refusal();
  // The label is the fourth instruction, which the dump puts before its name as 4.LOOP.
  EXPECT_EQ(dump(selection, *procedure(reader, "P")).back(), "Branch NO-RESOURCES-SELECTED, 4.LOOP");
}

TEST_F(ContextTest, ALoopEndsAtTheStepLimitWithItsOwnReason) {
  VectorBuilder builder;
  const Word loop = builder.string("LOOP");
  // Condition 0 with a label branches unconditionally, so without a step limit this procedure
  // would not end.
  interpreter.callee = load(builder, "INNER", {label(loop), branch(0, loop)});
  VectorBuilder outerBuilder;
  Procedure *outer = load(outerBuilder, "OUTER", {plain(instEvaluate), plain(instBind)});
  context.setStepLimit(1000);
  context.runProcedure(*outer);
  EXPECT_EQ(context.getRetCode(), rcWorkItemError);
  EXPECT_EQ(context.getRetCodeReason(), 4600u);
  // The limit covers the whole run and not each procedure: OUTER's Evaluate takes step 1 and INNER
  // uses up the other 999.
  EXPECT_EQ(context.getExecutionStep(), 1000u);
  EXPECT_EQ(interpreter.binds, 0u);  // the whole run ends, the caller's rest included
  EXPECT_EQ(traceLines().back(), "KARVE-SETRETCODE 12:4600:Procedure step limit exceeded (INNER)");

  // The next run has the whole budget again.
  interpreter.callee = nullptr;
  context.runProcedure(*outer);
  EXPECT_EQ(interpreter.binds, 1u);
  // A new context has the default limit; setStepLimit changed just the context it was called on.
  EXPECT_EQ(cv_uDefaultStepLimit, Interpreter::Context(&interpreter).getStepLimit());
}

TEST_F(ContextTest, RecursionStopsAtTheNestingBoundAndEveryLevelGoesOn) {
  VectorBuilder builder;
  interpreter.callee = load(builder, "REC", {plain(instEvaluate), plain(instBind)});
  context.runProcedure(*interpreter.callee);
  // REC calls itself before its Bind. When the bound is reached the innermost Evaluate is refused,
  // and then each level goes on to its own Bind, so there is one Bind for each level allowed.
  EXPECT_EQ(interpreter.binds, cv_uMaxProcedureNesting);
  EXPECT_EQ(context.getRetCode(), rcInstructionError);
  EXPECT_EQ(context.getRetCodeReason(), 4604u);
  // One warning from each Bind and one error from the refused call. With a bound of 3, for
  // example, that would be 3 + 1 = 4.
  EXPECT_EQ(context.getNumberOfReportedProblems(), cv_uMaxProcedureNesting + 1);
}

TEST_F(ContextTest, AProcedureDumpsWithoutAContextOnOneMadeForIt) {
  VectorBuilder builder;
  Procedure *p =
      load(builder, "P", {plain(instBind), {instSelectAgentByName, Content().word(builder.string("A"))}}, "W7");
  ZelDataVector::OutMsg *reply = readers.back()->getOutMsg();
  // No context is passed, yet the work item, the procedure id and the text of the operand must all
  // come out in the dump.
  p->queryDump(*reply->locateOrAddDumpTable(), nullptr, nullptr);
  std::vector<std::string> lines;
  auto rows = replyRows(*reply, lines);
  const auto &dumps = rows[ZelDataVector::cv_uDumpTableId];
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_EQ(dumps[0].at(0x12011), "P");
  EXPECT_EQ(dumps[0].at(0x11011), "W7");
  EXPECT_EQ(lines, (std::vector<std::string>{"Bind", "SelectAgentByName \"A\""}));
}

TEST_F(ContextTest, TheFirstFootprintOfARunStays) {
  VectorBuilder builder;
  // The word before each text is its length: 5 for "first", 6 for "second".
  Procedure *p =
      load(builder, "P",
           {{instFootprint, Content().word(5).text("first")}, {instFootprint, Content().word(6).text("second")}});
  context.runProcedure(*p);
  EXPECT_STREQ(context.getFootprint(), "first");
  context.reset();
  EXPECT_EQ(context.getFootprint(), nullptr);
}

TEST_F(ContextTest, ExecutiveAndPreprocessorKnowTheSameOpcodes) {
  // Filled in by locate through a reference, then compared with the table's own flag.
  bool translateAll = false;
  for (const InstructionDescriptor &row : cv_instructionTable) {
    ASSERT_NE(cv_pExecutive->locate(row.uOpcode), nullptr) << row.szName;
    EXPECT_STREQ(cv_pExecutive->getInstructionId(row.uOpcode), row.szName);
    EXPECT_TRUE(cv_pPreprocessor->locate(row.uOpcode, translateAll)) << row.szName;
    EXPECT_EQ(translateAll, row.fCanTranslateAllWords) << row.szName;
  }
  // With each row found above, an equal count shows that the executive has no opcode beyond those
  // in the table.
  EXPECT_EQ(cv_pExecutive->getMap().elements().size(), 128u);
  EXPECT_STREQ(cv_pExecutive->getInstructionId(0x01090001), "????");
  // Groups beyond 0x08 share the slots of lower ones, and their opcodes are no instructions.
  for (Word alias : {0x09020001u, 0x11020001u, 0x01020002u, 0x00020001u})
    EXPECT_STREQ(cv_pExecutive->getInstructionId(alias), "????") << std::hex << alias;
  EXPECT_FALSE(cv_pPreprocessor->locate(0x01050002, translateAll));
}

// A procedure made global keeps its code and texts after its vector is gone, and its strings
// yield interned handles.
TEST_F(ContextTest, AGlobalProcedureOutlivesItsVector) {
  VectorBuilder builder;
  const Word name = builder.string("NAME");
  Procedure *p = load(builder, "P", {{instCreateResource, Content().word(name)}});
  ZelDataVector::InpMsg &reader = *readers.back();
  EXPECT_FALSE(p->isGlobal());
  // Moves the procedure out of its vector and turns its strings into handles in the structure
  // dictionary. From here on the reader no longer finds it, and the test has to delete it.
  p->setGlobal(*structureDictionary);
  EXPECT_TRUE(p->isGlobal());
  EXPECT_EQ(reader.locateProcedure("P"), nullptr);
  readers.clear();
  // Overwrites the old bytes, so a pointer still leading into the vector would show up as a wrong
  // name in the call or the dump below.
  std::fill(vectors.back().begin(), vectors.back().end(), 0);

  RecordingInterpreter recorder;
  Interpreter::Context running(&recorder);
  running.runProcedure(*p);
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(recorder.calls[0], "createResource(\"NAME\")");
  EXPECT_TRUE(running.isRunningGlobalProcedure());
  EXPECT_EQ(dump(running, *p), (std::vector<std::string>{"CreateResource \"NAME\""}));
  ZelImmStr::Handle *handle = structureDictionary->locateHandle("NAME");
  ASSERT_NE(handle, nullptr);
  // One use, held by the procedure; locateHandle itself adds none. Deleting the procedure gives it
  // up, and the name then leaves the dictionary.
  EXPECT_EQ(ZelImmStr::getUsage(handle), 1u);
  Procedure::cv_factory.deleteProcedure(p);
  EXPECT_EQ(structureDictionary->locateHandle("NAME"), nullptr);
}

}  // namespace
}  // namespace ZelPCode::testing
