/*
 * Builds one program holding an instruction for each row of the instruction table, together with
 * the call that a recording interpreter should see for that row, and checks loading, running and
 * dumping against it. The fixture's constructor fills `cases` and the procedure "ALL" in table
 * order, so one index ties a descriptor, a recorded call and a dump line together. The tests then
 * run that program as built, in converted byte orders and character sets, and on the plain
 * interpreter, and compare chosen dump lines with literal text.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/language/InstructionTable.h"
#include "engine/language/testing/PCodeFixture.h"

namespace ZelPCode::testing {
namespace {

using ZelDataVector::VectorBuilder;

// Year in the upper half, then a byte each for month and day: 0x07E80C05, which the dump shows as
// 2024-12-05.
constexpr Word cv_uDate = (2024 << 16) | (12 << 8) | 5;
// Hour and minute take the two upper bytes, and the lower half holds the seconds in thousandths:
// 13, 42 and 15000 are dumped as 13:42:15.0000.
constexpr Word cv_uTime = (13u << 24) | (42 << 16) | 15000;
constexpr char cv_szFootprint[] = "footprint text";

// The name must begin with a capital from A to Z, since the shift is applied without a test:
// "AddAgentRole" becomes "addAgentRole".
std::string lowerFirst(const char *name) {
  std::string text = name;
  text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

// One instruction of every kind, its operands made from its row of the instruction table
// (valid values of every kind), and the call the recording interpreter must see for it.
class ProgramTest : public PCodeTest {
 protected:
  struct Case {
    // Points into cv_instructionTable itself, which is why the constructor walks the table by
    // reference.
    const InstructionDescriptor *descriptor;
    std::string expectedCall;
  };

  // Each table row adds one entry to `cases` and one to `instructions` in the same turn of the
  // loop. The tests rely on this when they use one index for both.
  ProgramTest() {
    nested->string("NESTED");
    nested->addDictionary().addProcedure("NESTED", {{instEvaluate, {}}});
    std::vector<Instruction> instructions;
    for (const InstructionDescriptor &row : cv_instructionTable) {
      Content content;
      std::vector<std::string> arguments;
      for (const OperandDescriptor &operand : row.getOperands()) add(row, operand, content, arguments);
      // The text has to match the recorder's format to the character: arguments are separated by a
      // comma without a space, and a row that yields no arguments ends as the name followed by
      // "()".
      std::string call = lowerFirst(row.szName) + "(";
      for (std::size_t i = 0; i < arguments.size(); ++i) call += (i ? "," : "") + arguments[i];
      cases.push_back({&row, call + ")"});
      instructions.push_back({row.uOpcode, content});
    }
    builder.addDictionary().addProcedure("ALL", instructions);
    vector = builder.build();
  }

  std::string quoted(const std::string &text) { return "\"" + text + "\""; }
  Word string(const std::string &text) { return builder.string(text); }

  // Appends the operand's words to `content` and their expected rendering to `arguments`, and the
  // two must be changed together. One operand need not give one argument: a timeout gives two and
  // a nested procedure none.
  void add(const InstructionDescriptor &row, const OperandDescriptor &operand, Content &content,
           std::vector<std::string> &arguments) {
    // The operand's name doubles as its string value, so two strings passed in the wrong order
    // show up in the comparison.
    const std::string name = operand.szName;
    switch (operand.kind) {
      case okWord: {
        const Word value = wordFor(operand);
        content.word(value);
        arguments.push_back(hex(value));
        break;
      }
      case okSignedWord: {
        // Without a list the value is negative, so that a lost sign is noticed: -5 is stored as
        // 0xFFFFFFFB and must come back as "-5".
        const std::int32_t value =
            operand.rule == vrListed ? static_cast<std::int32_t>(operand.values.back().uValue) : -5;
        content.word(static_cast<Word>(value));
        arguments.push_back(std::to_string(value));
        break;
      }
      case okString:
        // Branch gets a zero word in place of a label, which the recorder sees as NULL and the
        // dump renders as EXIT-PROCEDURE.
        if (row.uOpcode == instBranch) {
          content.word(0);
          arguments.push_back("NULL");
        } else {
          content.word(string(name));
          arguments.push_back(quoted(name));
        }
        break;
      case okDate:
        // The decimal digits of the date are written as hex digits, so printing the word in hex
        // gives 20240229. The day exists only in leap years.
        content.word(0x20240229);
        arguments.push_back("20240229");
        break;
      case okTimeout:
        content.words({cv_uDate, cv_uTime});
        arguments.push_back(hex(cv_uDate));
        arguments.push_back(hex(cv_uTime));
        break;
      case okInlineText:
        // sizeof counts the terminating null, hence the subtraction: the 14 characters are
        // announced by a length word of 14.
        content.word(sizeof cv_szFootprint - 1).text(cv_szFootprint);
        arguments.push_back(cv_szFootprint);
        break;
      // Nothing is added to `arguments`, so the recorded call does not show this operand. The
      // tests look up the procedure "NESTED" after loading instead.
      case okNestedProcedure: content.lengthToEnd().word(0).run(nested); break;
      case okTableDescriptor:
        // A 1 stands before each of the three lists: the column 0x2001 with its qualifier, the
        // column 0x3000, and the pattern. The recorder shows only T1000, while the DefineQuery
        // dump line checks the contents.
        content.words({36, 0x1000, 3, 0x80000000, 1, 0x2001, string("QUALIFIER"), 1, 0x3000, 1, string("^A.*")});
        arguments.push_back("T1000");
        break;
      case okStringArray:
        // The leading 2 is the number of strings that follow. The recorder puts a space between
        // them, not a comma.
        content.words({2, string(name + "[0]"), string(name + "[1]")});
        arguments.push_back("[" + quoted(name + "[0]") + " " + quoted(name + "[1]") + "]");
        break;
      // The remaining kinds are arrays, given a single element whose fields come from
      // elementFields. The recorder shows just the count, so the field values are checked by the
      // dump test.
      default:
        content.word(1);
        for (const ElementField &field : elementFields(operand.kind)) content.word(fieldValue(operand, field));
        arguments.push_back("[1]");
        break;
    }
  }

  // Picks a value that the operand's rule must accept, since one refused operand would make the
  // whole program fail to load.
  static Word wordFor(const OperandDescriptor &operand) {
    switch (operand.rule) {
      case vrListed:
      case vrLowByteListed: return operand.values.back().uValue;
      // Takes the upper limit itself, so a check that wrongly excludes it refuses the program.
      case vrRange: return operand.uMax;
      case vrOpcode: return instEvaluate;
      // The low digit is the condition's number in the dump: 0x10000004 appears as USER4, and the
      // 0x10000001 below as USER1.
      case vrUserCondition: return 0x10000004;
      case vrBranchCondition: return 0x10000001;
      // Adding the offset gives the operands of one instruction different values, so swapped ones
      // are noticed: an operand at offset 12 gets 0x10C, its neighbour at 16 gets 0x110.
      case vrAny: return operand.has(ofFilledAtLoad) ? 0 : 0x100 + operand.uOffset;
    }
    return 0;
  }

  // The kind of the field decides first, then its name, and 7 is left for the rest. The order of
  // the name tests matters, because a later one can also match a name meant for an earlier one.
  Word fieldValue(const OperandDescriptor &operand, const ElementField &field) {
    const std::string name = field.szName;
    if (field.kind == fkString) return string(name);
    if (field.kind == fkDate) return operand.kind == okDateArray ? 0x20240229 : 0x20241231;
    if (field.kind == fkSignedWord) return operand.has(ofDirectionBit1) ? 3 : 1;  // a direction
    if (name == "EVENT PARAM TYPE ID") return 2;
    if (name == "ATTRIBUTE") return 0x100;
    // Must stay ahead of the general TIME test, which would match this name too. In the
    // SetSchedule dump this value is the first of the UP list, and the other times are FFFFFFFF.
    if (name.find("TIME 1") != std::string::npos && name[0] == 'A') return 0x08001700;
    if (name.find("TIME") != std::string::npos) return 0xFFFFFFFF;
    return 7;
  }

  std::shared_ptr<VectorBuilder> nested = std::make_shared<VectorBuilder>();
  // Kept after the constructor because the byte order test builds the same program from it again.
  VectorBuilder builder;
  std::vector<Case> cases;
  std::vector<unsigned char> vector;
};

TEST_F(ProgramTest, EveryInstructionLoadsRunsWithItsOperandsAndDumps) {
  RecordingInterpreter recorder;
  Interpreter::Context context(&recorder);
  ZelDataVector::InpMsg &reader = read(vector, context);
  // Everything below looks up procedures in the loaded program, so a refused load has to end the
  // test here.
  ASSERT_TRUE(lastReadAccepted) << refusal();
  // The one label of the program is not branched to.
  EXPECT_EQ(context.getRetCode(), ZelDataVector::rcWarning);
  EXPECT_EQ(context.getRetCodeReason(), 4420u);
  ASSERT_NE(procedure(reader, "NESTED"), nullptr);
  EXPECT_TRUE(procedure(reader, "NESTED")->isGlobal());
  Procedure *all = procedure(reader, "ALL");
  ASSERT_NE(all, nullptr);

  // Clears the warning left by the load. Otherwise the check for a return code of 0 after the run
  // would fail.
  context.resetRetCode();
  context.runProcedure(*all);
  ASSERT_EQ(recorder.calls.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(recorder.calls[i], cases[i].expectedCall);
  EXPECT_EQ(context.getRetCode(), 0u);
  // NESTED holds an Evaluate of its own, so this equality also shows that the nested procedure was
  // not run along with ALL.
  EXPECT_EQ(context.getExecutionStep(), cases.size());
  EXPECT_STREQ(context.getFootprint(), cv_szFootprint);

  const std::vector<std::string> lines = dump(context, *all);
  ASSERT_EQ(lines.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const InstructionDescriptor &row = *cases[i].descriptor;
    // rfind with position 0 matches only at the start of the line, so this tests for a prefix. The
    // space belongs to every row with fHasInstructionParam, even if nothing follows it, as in
    // "DestroyResource ".
    EXPECT_EQ(lines[i].rfind(std::string(row.szName) + (row.fHasInstructionParam ? " " : ""), 0), 0u) << lines[i];
    if (!row.fHasInstructionParam) {
      EXPECT_EQ(lines[i], row.szName);
    }
  }
}

// In the other byte order and in EBCDIC every instruction reaches its operation with the
// same operands: each is converted once, in one sweep or by its own routine.
TEST_F(ProgramTest, EveryInstructionRunsAlikeInEveryByteOrderAndCharacterSet) {
  // The three combinations other than the plain one, which the test above covers.
  for (auto [swapped, ebcdic] : {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
    std::vector<unsigned char> converted = builder.build(swapped, ebcdic);
    // A new recorder for each round, so that its calls start again at index 0.
    RecordingInterpreter recorder;
    Interpreter::Context context(&recorder);
    ZelDataVector::InpMsg &reader = read(converted, context);
    ASSERT_TRUE(lastReadAccepted) << refusal();
    context.runProcedure(*procedure(reader, "ALL"));
    ASSERT_EQ(recorder.calls.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(recorder.calls[i], cases[i].expectedCall) << swapped;
    ASSERT_NE(procedure(reader, "NESTED"), nullptr);
  }
}

TEST_F(ProgramTest, TheBaseInterpreterCarriesOutOnlyTheContextInstructions) {
  Interpreter base;
  Interpreter::Context context(&base);
  ZelDataVector::InpMsg &reader = read(vector, context);
  ASSERT_TRUE(lastReadAccepted) << refusal();
  // The load has already set a warning for the unused label, and the problems counted below are to
  // be those of the run alone.
  context.reset();
  context.runProcedure(*procedure(reader, "ALL"));
  unsigned notApplicable = 0;
  for (const InstructionDescriptor &row : cv_instructionTable)
    if (!(row.uRunBy & rbBase) && row.uOpcode != instDisableQueueProcessing) ++notApplicable;
  // Pins the count worked out from the table. A new row that the base interpreter does not run
  // changes it, and this number has to follow.
  EXPECT_EQ(notApplicable, 122u);
  // One problem per instruction that does not apply means that the run goes on after each of them
  // instead of stopping at the first.
  EXPECT_EQ(context.getNumberOfReportedProblems(), notApplicable);
  EXPECT_EQ(context.getRetCode(), ZelDataVector::rcInstructionError);
  EXPECT_EQ(context.getRetCodeReason(), 4264u);
}

TEST_F(ProgramTest, DumpLinesRenderEveryOperandKind) {
  Interpreter base;
  Interpreter::Context context(&base);
  ZelDataVector::InpMsg &reader = read(vector, context);
  ASSERT_TRUE(lastReadAccepted) << refusal();
  const std::vector<std::string> lines = dump(context, *procedure(reader, "ALL"));
  std::map<std::string, std::string> byName;
  for (std::size_t i = 0; i < cases.size(); ++i) byName[cases[i].descriptor->szName] = lines[i];
  // Plain words appear in hex without a prefix, so 10C is the 0x100 + 12 from wordFor. The lines
  // are literal on purpose: a change of the dump format or of the fixture's values must be
  // repeated here.
  const std::map<std::string, std::string> expected = {
      {"AddAgentOrder",
       "AddAgentOrder \"ROLE ID\", 10C, 110, \"LOCK REQUEST ID\", \"DESCRIPTION\", string[ 2 ]={ \"ORDER VARIABLE "
       "ID[0]\", \"ORDER VARIABLE ID[1]\" }, string[ 2 ]={ \"RESET VARIABLE ID[0]\", \"RESET VARIABLE ID[1]\" }"},
      {"AddAgentRole", "AddAgentRole \"ROLE ID\", SHARED, 110, \"REQUIRED TRIGGER ID\""},
      {"AddByRelationship",
       "AddByRelationship WITH-SUBRELS, ONLY-CHILDREN, relSpec[ 1 ]={ ( \"RELATIONSHIP ID\", BACKWARD ) }"},
      {"AddCorrelationOperator",
       "AddCorrelationOperator \"TRIGGER ID\", \"CORRELATION ID\", operator[ 1 ]={ ( 100, \"OPERATOR LS-VARIABLE ID\", "
       "\"OPERATOR RS-VARIABLE ID\", 7 ) }"},
      {"AddRelationshipClass",
       "AddRelationshipClass \"CLASS ID\", relSpec[ 1 ]={ ( \"RELATIONSHIP ID\", INCLUDING-SUB-RELS, BACKWARD ) }"},
      {"AddRelationshipDependency", "AddRelationshipDependency \"CONDITION ID\", BACKWARD, 1, NUMERIC, F"},
      {"AddRequest",
       "AddRequest \"REQUEST ID\", \"REQUEST SOURCE ID\", 110, 114, 118, 2024-12-05, 13:42:15.0000, 2024-12-05, "
       "13:42:15.0000, \"EXPIRATION TIME-REF\", var[ 1 ]={ ( \"VARIABLE ID\", 7, \"VARIABLE TEXT\" ) }"},
      {"AddVariableHistory", "AddVariableHistory \"VARIABLE ID\", varHistoryMsg[ 1 ]={ ( 7, \"HISTORY MESSAGE\" ) }"},
      {"Branch", "Branch USER1, EXIT-PROCEDURE"},
      {"CopyVariable", "CopyVariable copyVarSpec[ 1 ]={ ( \"SOURCE VARIABLE ID\", \"DESTINATION VARIABLE ID\" ) }"},
      {"DefineEvent", "DefineEvent 2, 10C, eventDataDescr[ 1 ]={ ( 2, \"EVENT DATA QUALIFIER\" ) }"},
      {"DefineQuery",
       "DefineQuery 1000, 3, fixedCol[ 1 ]={ ( 2001, \"QUALIFIER\" ) }, blockCol[ 1 ]={ 3000 }, string[ 1 ]={ \"^A.*\" "
       "}"},
      {"DestroyOverride", "DestroyOverride 2, \"SCHEDULE ID\", date[ 1 ]={ 20240229 }"},
      {"DestroyResource", "DestroyResource "},
      {"DstSwitched", "DstSwitched"},
      {"Evaluate", "Evaluate"},
      {"FilterByNumVariable", "FilterByNumVariable numVar[ 1 ]={ ( \"VARIABLE ID\", 7 ) }"},
      {"FilterByTxtVariable", "FilterByTxtVariable txtVar[ 1 ]={ ( \"VARIABLE ID\", \"VARIABLE TEXT\" ) }"},
      {"Footprint", "Footprint \"footprint text\""},
      {"LoadMessage", "LoadMessage uInt[ 1 ]={ 7 }"},
      {"QueryHistory", "QueryHistory 108, 10C, 2024-12-05, 13:42:15.0000, 2024-12-05, 13:42:15.0000, ALL"},
      {"QueryHistoryLogData", "QueryHistoryLogData \"REQUEST ID\", *"},
      {"QueryOverride", "QueryOverride 108, 2, \"SCHEDULE ID\", 20240229, 16E"},
      {"ReadConfiguration", "ReadConfiguration \"CONFIG LOCATION\", \"CONFIG ID\", RECOVER, 46"},
      {"RemoveRelationship", "RemoveRelationship \"RELATIONSHIP ID\", \"SUPPORTING RESOURCE ID\", WITH-SUBRELS"},
      {"SetSchedule",
       "SetSchedule 2, \"SCHEDULE ID\", interval[ 1 ]={ ( 20241231, 7, UP( 8001700, FFFFFFFF, FFFFFFFF, FFFFFFFF, "
       "FFFFFFFF ), 7, DN( FFFFFFFF, FFFFFFFF, FFFFFFFF, FFFFFFFF, FFFFFFFF ) ) }"},
      {"SetTransientVariable",
       "SetTransientVariable IGNORE-CHANGE, var[ 1 ]={ ( \"VARIABLE ID\", 7, \"VARIABLE TEXT\" ) }"},
      {"SetUserBranchCondition", "SetUserBranchCondition USER4, TRUE"},
      {"SetWarningSuppression", "SetWarningSuppression 1050001, SUPPRESS, uInt[ 1 ]={ 7 }"},
      {"StartTimer", "StartTimer \"TIMER ID\", 2024-12-05, 13:42:15.0000, \"TIME-REF\""},
      {"UpdateConfiguration", "UpdateConfiguration COMPLETE, \"CONFIG SOURCE ID\""},
  };
  // A name that the table lacks yields an empty string from operator[], so it fails the comparison
  // instead of being passed over.
  for (const auto &[name, line] : expected) EXPECT_EQ(byName[name], line);
}

}  // namespace
}  // namespace ZelPCode::testing
