/*
 * Checks the instruction table against the rules its users rely on: opcodes and names are unique,
 * a lookup leads back to the row itself, and operands follow one another without gaps. The first
 * two tests walk the whole table, so a new row is covered as soon as it is added, though the
 * expected count of 128 must then change too. The last test pins sizes, labels and element fields
 * of chosen rows.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/language/InstructionTable.h"

namespace ZelPCode {
namespace {

TEST(InstructionTable, EveryOpcodeOnceWithVersionOneInAKnownGroup) {
  std::set<Word> opcodes;
  std::set<std::string> names;
  for (const InstructionDescriptor &row : cv_instructionTable) {
    EXPECT_TRUE(opcodes.insert(row.uOpcode).second) << row.szName;
    EXPECT_TRUE(names.insert(row.szName).second) << row.szName;
    // The low half of an opcode is its version and the top byte its group: 0x03150001 is version 1
    // in group 3.
    EXPECT_EQ(row.uOpcode & 0xFFFF, 1u) << row.szName;
    const Word group = row.uOpcode >> 24;
    EXPECT_TRUE(group >= 1 && group <= 8 && group != 7) << row.szName;
    // Compares addresses, so a lookup must return the table's own row and not an equal copy.
    EXPECT_EQ(findInstruction(row.uOpcode), &row);
    EXPECT_EQ(findInstruction(std::string_view(row.szName)), &row);
  }
  EXPECT_EQ(opcodes.size(), 128u);
  EXPECT_EQ(findInstruction(0x01090001), nullptr);
  EXPECT_EQ(findInstruction(0x01010002), nullptr);
}

TEST(InstructionTable, OperandsLieInOrderAndOnlyTheLastRunsToTheEnd) {
  for (const InstructionDescriptor &row : cv_instructionTable) {
    std::size_t next = cv_instructionHeaderSize;
    std::set<std::string> names;
    const auto operands = row.getOperands();
    for (std::size_t i = 0; i < operands.size(); ++i) {
      const OperandDescriptor &op = operands[i];
      EXPECT_TRUE(names.insert(op.szName).second) << row.szName << " " << op.szName;
      if (op.uOffset == cv_uAfterPrevious) {
        ASSERT_GT(i, 0u);
        EXPECT_TRUE(isArray(operands[i - 1].kind)) << row.szName;
      } else {
        EXPECT_EQ(op.uOffset, next) << row.szName << " " << op.szName;
      }
      if (isVariableSize(op.kind)) {
        const bool last = i + 1 == operands.size();
        EXPECT_TRUE(last || operands[i + 1].uOffset == cv_uAfterPrevious) << row.szName;
      }
      // Sizes count words of 4 bytes: one fixed word at offset 8 puts the next operand at 12.
      next = op.uOffset + 4 * fixedWords(op.kind);
      // A nested procedure takes two words here, whatever fixedWords gives for its kind.
      if (op.kind == okNestedProcedure) next = op.uOffset + 8;
      if (op.rule == vrListed || op.rule == vrLowByteListed) {
        EXPECT_FALSE(op.values.empty()) << row.szName;
      }
      if (op.rule != vrAny) {
        EXPECT_TRUE(op.szLabel || op.rule == vrBranchCondition || op.rule == vrUserCondition) << row.szName;
      }
    }
    if (operands.empty() && row.fHasInstructionParam) {
      EXPECT_EQ(row.uOpcode, instDestroyResource);
    }
  }
}

TEST(InstructionTable, LayoutsOfTheExamples) {
  // Sizes include the 8 header bytes, so the eleven operand words of AddRequest give 8 + 44 = 52.
  EXPECT_EQ(findInstruction(instRemoveRequest)->getFixedSize(), 16u);
  EXPECT_EQ(findInstruction(instEvaluate)->getFixedSize(), 8u);
  EXPECT_EQ(findInstruction(instAddByName)->getFixedSize(), 12u);
  EXPECT_EQ(findInstruction(instAddAgentOrder)->getFixedSize(), 32u);
  EXPECT_EQ(findInstruction(instAddRequest)->getFixedSize(), 52u);
  EXPECT_STREQ(findInstruction(0x03150001)->szName, "QueryHistory");
  const InstructionDescriptor *removeOrder = findInstruction(instRemoveAgentOrder);
  EXPECT_STREQ(removeOrder->operands[0].szLabel, "ORDER ID");
  EXPECT_EQ(elementFields(okIntervalArray).size(), 13u);
  EXPECT_EQ(elementFields(okOperatorArray).size(), 4u);
  EXPECT_TRUE(elementFields(okWord).empty());
}

}  // namespace
}  // namespace ZelPCode
