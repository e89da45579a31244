/*
 * Checks what loading accepts, refuses and converts before a procedure can run. Each case wraps a
 * single instruction in a procedure "P", has it read for a base context and compares the refusal
 * text, where an empty text means it loaded. Refusals name the faulty operand by its label and,
 * for array elements, by a zero-based index. Other tests look at the return code, at the loaded
 * code bytes or at a recorded run, to see what loading warned about, filled in or translated.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/language/Instruction.h"
#include "engine/language/PatternLimits.h"
#include "engine/language/Translate.h"
#include "engine/language/testing/PCodeFixture.h"

namespace ZelPCode::testing {
namespace {

using ZelDataVector::VectorBuilder;

class PreprocessorTest : public PCodeTest {
 protected:
  // Loads a procedure "P" of the one instruction made by `make` for a base context; the
  // refusal text, or "" when it loaded.
  template <class Make>
  std::string load(Make make, bool otherByteOrder = false, bool ebcdic = false) {
    VectorBuilder builder;
    // Runs before the dictionary is added, so strings that `make` puts into the builder can still
    // be named by its operands.
    Instruction instruction = make(builder);
    builder.addDictionary().addProcedure("P", {instruction});
    // Kept in the fixture because tests look at the loaded code after this method returns. The
    // next load replaces it, so code taken from an earlier one should not be used after that.
    vector = builder.build(otherByteOrder, ebcdic);
    read(vector, context);
    return lastReadAccepted ? "" : refusal();
  }

  // Declared before the context that is given its address, so it is destroyed later.
  Interpreter base;
  Interpreter::Context context{&base};
  std::vector<unsigned char> vector;
};

// SetSchedule of TYPE 0 (week days) with one interval on `day` and empty slots.
std::vector<Word> weekDayInterval(Word day) {
  // Three words come before the interval. The 13 that follow, from `day` on, make up one element,
  // the number of fields elementFields gives for okIntervalArray. Adding or dropping a filler word
  // would shift the rest of the element.
  std::vector<Word> words = {0, 1, 1, day, 1};
  words.insert(words.end(), 5, 0xFFFFFFFF);
  words.push_back(2);
  words.insert(words.end(), 5, 0xFFFFFFFF);
  return words;
}

struct Refusal {
  const char *what;
  Word opcode;
  std::vector<Word> words;  // operands; a negative value names a dictionary text by index
  std::string expected;
};

TEST_F(PreprocessorTest, FaultyOperandsRejectTheVectorWithTheOperandsName) {
  const Word user4 = 0x10000004;
  // Many cases sit at the edge of a range, with a neighbour on the other side: 366 days load and
  // 367 do not, and user condition 4 loads while 5 does not. Relation 0x101 passes where 2 fails,
  // because its low byte is 1. Dates carry their digits in hexadecimal, so 0x20240230 means 30
  // February 2024 and is refused.
  const std::vector<Refusal> cases = {
      {"suppressing a non-instruction",
       instSetWarningSuppression,
       {0x01090001, 1, 0},
       "INVALID PARAMETER 'INSTRUCTION CODE'"},
      {"suppress state 2", instSetWarningSuppression, {instEvaluate, 2, 0}, "INVALID PARAMETER 'SUPPRESS-STATE'"},
      {"user condition 5", instSetUserBranchCondition, {0x10000005, 1}, "USER BRANCH CONDITION IS NOT VALID"},
      {"user condition 0", instSetUserBranchCondition, {0, 1}, "USER BRANCH CONDITION IS NOT VALID"},
      {"user condition 4", instSetUserBranchCondition, {user4, 1}, ""},
      {"relation 0x101", instAddRelationshipDependency, {1, 0, 0x101, 0, 0}, ""},
      {"relation 2", instAddRelationshipDependency, {1, 0, 2, 0, 0}, "INVALID PARAMETER 'RELATION'"},
      {"rank 16", instAddRelationshipDependency, {1, 0, 0, 0, 16}, "INVALID PARAMETER 'EVALUATIONRANK'"},
      {"direction 2", instAddRelationshipDependency, {1, 2, 0, 0, 0}, "INVALID PARAMETER 'DIRECTION'"},
      {"366 days", instQueryOverride, {1, 0, 1, 0x20240101, 366}, ""},
      {"no days", instQueryOverride, {1, 0, 1, 0x20240101, 0}, "INVALID PARAMETER 'NUMOFDAYS'"},
      {"367 days", instQueryOverride, {1, 0, 1, 0x20240101, 367}, "INVALID PARAMETER 'NUMOFDAYS'"},
      {"override date",
       instQueryOverride,
       {1, 0, 1, 0x20240230, 1},
       "INVALID PARAMETER 'DATE', REASON: 20240230 IS NOT VALID"},
      {"enable queue 0", instEnableQueueProcessing, {0}, ""},
      {"disable queue 0", instDisableQueueProcessing, {0}, "INVALID PARAMETER 'QUEUE-ID'"},
      {"disable queue 1", instDisableQueueProcessing, {1}, ""},
      {"disable queue 101", instDisableQueueProcessing, {101}, ""},
      {"timer mode 2", instStartTimer, {1, 2, 0xFFFFFFFF, 0}, ""},
      {"timer date 3", instStartTimer, {1, 3, 0, 0}, "INVALID PARAMETER 'TIMER DATE', REASON: DATE IS NOT VALID"},
      {"null role of an order",
       instRemoveAgentOrder,
       {0, 1},
       "INVALID PARAMETER 'ORDER ID', REASON: NULL STRING IS NOT EXPECTED"},
      {"history log request",
       instQueryHistoryLogData,
       {9, 0},
       "INVALID PARAMETER 'REQUEST ID', REASON: INVALID DICTIONARY ENTRY"},
      {"read action args", instReadConfiguration, {1, 1, 0, 0x14D}, ""},
      {"read action args F", instReadConfiguration, {1, 1, 3, 0x46}, "INVALID PARAMETER 'READ ACTION'"},
      {"read action args X", instReadConfiguration, {1, 1, 0, 0x58}, "INVALID PARAMETER 'READ ACTION ARGS'"},
      {"global rank 2", instAddGlobalProcedure, {1, 2, 8, 0}, "INVALID PARAMETER 'EVALUATIONRANK'"},
      {"depth 2", instAddByRelationship, {0, 2, 0}, "INVALID PARAMETER 'DEPTH'"},
      {"update mode 0", instUpdateConfiguration, {0, 1}, "INVALID PARAMETER 'UPDATE MODE'"},
      {"removal with sub-relationships -1",
       instRemoveRelationship,
       {1, 1, 0xFFFFFFFF},
       "INVALID PARAMETER 'INCLUDINGSUBRELS'"},
      {"branch on no resources", instBranch, {1, 0, 0, 0}, "BRANCH CONDITION IS NOT SUPPORTED"},
      {"missing resource id",
       instCreateResource,
       {},
       "INVALID PARAMETER 'RESOURCE ID', REASON: OPERAND EXCEEDS THE INSTRUCTION"},
      {"request without its time-outs",
       instAddRequest,
       {1, 1, 0, 0, 0, 0},
       "INVALID PARAMETER 'TIMEOUT', REASON: OPERAND EXCEEDS THE INSTRUCTION"},
      {"week-day schedule", instSetSchedule, weekDayInterval(3), ""},
      {"week day 8", instSetSchedule, weekDayInterval(8),
       "INVALID PARAMETER 'WEEKDAY (AS DATE)'[ 0 ], REASON: 8 IS NOT VALID"},
      {"override dates", instDestroyOverride, {1, 1, 1, 0x20240230},
       "INVALID PARAMETER 'DATE'[ 0 ], REASON: 20240230 IS NOT VALID"},
      {"unknown opcode", 0x01090001, {}, "INVALID INSTRUCTION CODE"},
      {"version 2", 0x01050002, {}, "INVALID INSTRUCTION CODE"},
  };
  for (const Refusal &refusal : cases) {
    const std::string text = load([&](VectorBuilder &builder) {
      // The first string of the dictionary, so an operand word of 1 names "A". Word 0 is the null
      // string, and 9 lies beyond the dictionary.
      builder.string("A");
      Content content;
      // Words are written as they stand and may be fewer than the instruction needs: six of the
      // eleven words of AddRequest make its first missing operand the one reported.
      for (Word word : refusal.words) content.word(word);
      return Instruction{refusal.opcode, content};
    });
    EXPECT_EQ(text, refusal.expected) << refusal.what;
    if (!refusal.expected.empty()) {
      // A refusal must also reach the context as a work item error, not just as a text.
      EXPECT_EQ(context.getRetCode(), ZelDataVector::rcWorkItemError) << refusal.what;
      EXPECT_EQ(context.getRetCodeReason(), 0x8000u) << refusal.what;
    }
    // The worst code wins, so without this a code left by one refusal would satisfy the check of
    // the next case by itself.
    context.reset();
  }
}

TEST_F(PreprocessorTest, StringsAndArraysAreCheckedByTheirOperandsRules) {
  auto strings = [](std::initializer_list<const char *> texts, Word opcode) {
    // Copying an initializer_list does not copy its elements, so the returned maker has to be used
    // within the same full expression, as it is when passed straight to load.
    return [=](VectorBuilder &builder) {
      Content content;
      content.word(static_cast<Word>(texts.size()));
      // A null pointer becomes word 0, which is how an array element holds the null string.
      for (const char *text : texts) content.word(text ? builder.string(text) : 0);
      return Instruction{opcode, content};
    };
  };
  EXPECT_EQ(load(strings({"("}, instFilterByResourceName)),
            "INVALID PARAMETER 'RESOURCE ID FILTER'[ 0 ], REASON: INVALID REGULAR EXPRESSION");
  // The same text loads for AddByName, whose names are not checked as regular expressions.
  EXPECT_EQ(load(strings({"("}, instAddByName)), "");
  // A pattern beyond the bound is refused before it is compiled; one at the bound loads.
  const std::string longest(ZelDataVector::cv_uMaxPatternLength, 'A');
  const std::string tooLong = longest + "A";
  EXPECT_EQ(load(strings({tooLong.c_str()}, instFilterByResourceName)),
            "INVALID PARAMETER 'RESOURCE ID FILTER'[ 0 ], REASON: REGULAR EXPRESSION IS TOO LONG");
  // Clears the code left by the refusals, so the next load starts from a clean context.
  context.reset();
  EXPECT_EQ(load(strings({longest.c_str()}, instFilterByResourceName)), "");
  // The index counts from zero, so [ 1 ] is the second element, the null one.
  EXPECT_EQ(load(strings({"A", nullptr}, instAddByName)),
            "INVALID PARAMETER 'RESOURCE ID'[ 1 ], REASON: NULL STRING IS NOT EXPECTED");

  // Message parameters may be null, and the array empty.
  context.reset();
  EXPECT_EQ(load([](VectorBuilder &builder) {
              // After the message come a count of 2, the null parameter and "X".
              return Instruction{instSendMessage, Content().words({builder.string("M"), 2, 0, builder.string("X")})};
            }),
            "");
  EXPECT_EQ(load([](VectorBuilder &builder) {
              return Instruction{instSendMessage, Content().words({builder.string("M"), 0})};
            }),
            "");
  // Neither the null parameter nor the empty array left even a warning behind.
  EXPECT_EQ(context.getRetCode(), 0u);
}

TEST_F(PreprocessorTest, AnEmptyArrayWarnsOnlyWhereTheInstructionAllowsNone) {
  auto request = [](VectorBuilder &builder) {
    const Word id = builder.string("R");
    return Instruction{instAddRequest, Content().words({id, id, 1, 2, 3, 0, 0, 0, 0, 0, 0})};
  };
  EXPECT_EQ(load(request), "");
  EXPECT_EQ(context.getRetCode(), 0u);
  context.reset();
  // A count of zero is no reason to refuse SetVariable: it loads, and the context gets a warning
  // with reason 4428.
  EXPECT_EQ(load([](VectorBuilder &) { return Instruction{instSetVariable, Content().word(0)}; }), "");
  EXPECT_EQ(context.getRetCode(), ZelDataVector::rcWarning);
  EXPECT_EQ(context.getRetCodeReason(), 4428u);
}

TEST_F(PreprocessorTest, ABranchWithoutLabelGetsZeroTargets) {
  // 77 and 88 stand where the target goes. They must not survive loading, or a branch without a
  // label would seem to have somewhere to go.
  EXPECT_EQ(load([](VectorBuilder &) { return Instruction{instBranch, Content().words({0, 0, 77, 88})}; }), "");
  const unsigned char *code = procedure(*readers.back(), "P")->getCode();
  // The code starts with 12 bytes of its own, then come 8 header bytes and the words for condition
  // and label, so the target words lie at 12 + 16 and 12 + 20.
  EXPECT_EQ(ZelDataVector::loadWord(code + 12 + 16), 0u);
  EXPECT_EQ(ZelDataVector::loadWord(code + 12 + 20), 0u);
}

// A swapped EBCDIC vector: the Footprint length is swapped before it counts the characters
// to translate; AddGlobalProcedure swaps exactly its three words and leaves the fourth.
TEST_F(PreprocessorTest, OtherByteOrderAndEbcdicAreConvertedByTheirRoutines) {
  auto nested = std::make_shared<VectorBuilder>();
  nested->string("G");
  nested->addDictionary().addProcedure("G", {{instEvaluate, {}}});
  const std::string text = load(
      [&](VectorBuilder &builder) {
        return Instruction{instAddGlobalProcedure,
                           Content().word(builder.string("G")).word(1).lengthToEnd().word(0x01020304).run(nested)};
      },
      true, true);
  EXPECT_EQ(text, "");
  const unsigned char *code = procedure(*readers.back(), "P")->getCode();
  // The second operand was swapped and reads as 1 again, while the fourth keeps the sender's
  // order, so 0x01020304 reads as 0x04030201.
  EXPECT_EQ(ZelDataVector::loadWord(code + 12 + 12), 1u);
  EXPECT_EQ(ZelDataVector::loadWord(code + 12 + 20), 0x04030201u);
  // The vector nested in the instruction was loaded as well, so its procedure G can be found
  // through the outer reader.
  ASSERT_NE(procedure(*readers.back(), "G"), nullptr);

  EXPECT_EQ(load(
                [](VectorBuilder &) {
                  // Read before swapping, the length 5 would be 0x05000000, far more characters
                  // than the instruction holds.
                  return Instruction{instFootprint, Content().word(5).text("Hello")};
                },
                true, true),
            "");
  RecordingInterpreter recorder;
  Interpreter::Context running(&recorder);
  running.runProcedure(*procedure(*readers.back(), "P"));
  ASSERT_EQ(recorder.calls.size(), 1u);
  // Shows that the characters were translated as well, since the recorder gets the text the way
  // the running instruction sees it.
  EXPECT_EQ(recorder.calls[0], "footprint(Hello)");
}

}  // namespace
}  // namespace ZelPCode::testing
