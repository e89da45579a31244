/*
 * Builds program text from rows of the instruction table. sampleInstruction takes a row's operands
 * in table order and joins each name to the text sampleValue picks for its kind, rule and flags.
 * The result is a statement without a procedure around it, which the caller adds.
 */
#pragma once

#include <string>

#include "engine/language/InstructionTable.h"
#include "grindle/codec/internal/TvsNames.h"

namespace ZelGrindle::testing {

// A valid value of every operand kind, so that one line per instruction of the table states
// every operand.
inline std::string sampleValue(const ZelPCode::InstructionDescriptor &row, const ZelPCode::OperandDescriptor &op) {
  using namespace ZelPCode;
  switch (op.kind) {
    case okWord:
    case okSignedWord:
      // A word's rule is tested before its listed values, and the plain number comes last; a range
      // gives its upper bound, the edge of what is accepted.
      if (op.rule == vrOpcode) return "Evaluate";
      if (op.rule == vrUserCondition) return "USER2";
      if (op.rule == vrBranchCondition) return "UNCONDITIONAL";
      if (op.rule == vrRange) return std::to_string(op.uMax);
      if (!op.values.empty()) return std::to_string(op.values.back().uValue);
      return op.kind == okSignedWord ? "-3" : "0x12345";
    case okString:
      if (op.has(ofMayBeNull) && row.uOpcode == instBranch) return "null";
      return op.has(ofPatterns) ? "\"^web.*\"" : "\"" + operandName(op) + " \\\"quoted\\\"\\t\\$\"";
    case okDate: return "0x20241231";
    // Has milliseconds on purpose: 59.250 seconds are stored as 59250 (0xE772), which makes the
    // time word 0x0D0AE772.
    case okTimeout: return "@2026-12-26T13:10:59.250";
    case okInlineText: return "\"footprint text\"";
    case okNestedProcedure: return {};
    case okTableDescriptor:
      return "(0x30, 0x80000105, 2, [(0x16010, null), (0x16051, \"qual\")], [0x16040, 0x16071], [\"^a\", \"b$\"])";
    case okStringArray: return op.has(ofPatterns) ? "[\"^x\", \"y.*\"]" : "[\"one\", \"two\"]";
    case okUIntArray: return "[4100, 4104]";
    case okDateArray: return "[0x20240131, 0x20241224]";
    case okRelSpecArray: return op.has(ofDirectionBit1) ? "[(\"DependsOn\", 2), (\"StartAfter\", 1)]" : "[(\"DependsOn\", 0)]";
    case okVarArray: return "[(\"OpState\", 1, \"^on\"), (\"Nominal\", 2, null)]";
    case okNumVarArray: return "[(\"OpState\", 1)]";
    case okTxtVarArray: return "[(\"Name\", \"^web\")]";
    case okCopyVarSpecArray: return "[(\"From\", \"To\")]";
    case okOperatorArray: return "[(0x100, \"OpState\", null, 1), (0x200, null, null, 0), (0x300, \"A\", \"B\", 0), (0xFFFFFFFF, null, null, 0)]";
    case okVarHistoryMsgArray: return "[(1, \"changed\")]";
    case okEventDataArray: return "[(1, null), (2, \"Qualifier\")]";
    case okIntervalArray:
      return "[(0x20240131, 5, 0x08001200, 0x13001700, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 1, 0x00000800, "
             "0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF)]";
  }
  return {};
}

// One instruction with every operand, as a statement of the text form.
inline std::string sampleInstruction(const ZelPCode::InstructionDescriptor &row) {
  std::string line = row.szName;
  for (const ZelPCode::OperandDescriptor &op : row.getOperands()) {
    // A nested procedure is written as statements after the line, not as name=value, and operands
    // filled at load are not stated.
    if (op.kind == ZelPCode::okNestedProcedure || op.has(ZelPCode::ofFilledAtLoad)) continue;
    line += " " + operandName(op) + "=" + sampleValue(row, op);
  }
  line += "\n";
  // This instruction opens a block, so it needs a body and its own "end"; otherwise the caller's
  // "end" would close the block and leave the outer procedure open.
  if (row.uOpcode == ZelPCode::instAddGlobalProcedure) line += "  Evaluate\nend\n";
  return line;
}

}  // namespace ZelGrindle::testing
