/*
 * Renders the operands of one instruction as parameters of the context's dump. The descriptor's
 * operand list drives the walk: each entry gives a kind, flags and an offset from the start of the
 * record, and the kind picks the view laid over the bytes there. Two instructions have an operand
 * with a form of its own, which is handled before the general path. Nothing is checked here, so
 * the record must be well formed.
 */
#include "engine/language/Dumper.h"

#include <algorithm>
#include <string>

#include "engine/language/Instruction.h"
#include "engine/language/InterpreterContext.h"
#include "engine/language/Translate.h"

namespace ZelPCode {
namespace {

using ZelDataVector::loadWord;

// A true result also means that the list is not empty, which dumpKeyword relies on when it falls
// back to the last value.
bool hasKeywords(const OperandDescriptor &operand) {
  return std::any_of(operand.values.begin(), operand.values.end(), [](const ValueName &value) { return value.szName; });
}

}  // namespace

void Dumper::dumpOperands(Interpreter::Context &context, const InstructionDescriptor &instruction) const {
  const unsigned char *ip = context.getIP();
  const unsigned char *previousEnd = nullptr;
  for (const OperandDescriptor &operand : instruction.getOperands()) {
    if (operand.has(ofNeverRead) || operand.has(ofFilledAtLoad)) continue;
    // An operand without a fixed offset starts where the one dumped before it ended. Only a string
    // array reports its end, so that is what must come before it.
    const unsigned char *at = operand.uOffset == cv_uAfterPrevious ? previousEnd : ip + operand.uOffset;
    if (instruction.uOpcode == instBranch && operand.kind == okString) {
      // The target: the label's instruction number and text, or the end of the procedure.
      const String label{loadWord(at)};
      // With the number 7 at offset 20 and the label AGAIN, the parameter reads "7.AGAIN".
      if (label.isNull())
        context.dumpInstructionParam("EXIT-PROCEDURE");
      else
        context.dumpInstructionParam((std::to_string(loadWord(ip + 20)) + "." + context.getText(label)).c_str());
      continue;
    }
    if (instruction.uOpcode == instQueryHistoryLogData && operand.kind == okWord) {
      // The mode has a rendering of its own: "*" for 1, else "FOR-SELECTED-RESOURCES".
      context.dumpInstructionParam(loadWord(at) == 1 ? "*" : "FOR-SELECTED-RESOURCES");
      continue;
    }
    previousEnd = dumpOperand(context, operand, at);
  }
}

void Dumper::dumpKeyword(Interpreter::Context &context, const OperandDescriptor &operand, Word value) {
  for (const ValueName &listed : operand.values)
    if (listed.uValue == value) return context.dumpInstructionParam(listed.szName);
  // An unlisted value shows as question marks in a condition; under the other rules the last
  // listed name stands for it.
  const bool isCondition = operand.rule == vrBranchCondition || operand.rule == vrUserCondition;
  context.dumpInstructionParam(isCondition ? "?????" : operand.values.back().szName);
}

const unsigned char *Dumper::dumpOperand(Interpreter::Context &context, const OperandDescriptor &operand,
                                         const unsigned char *at) {
  switch (operand.kind) {
    case okWord:
    case okSignedWord:
      if (hasKeywords(operand))
        dumpKeyword(context, operand, loadWord(at));
      else if (operand.kind == okSignedWord)
        context.dumpInstructionParam(static_cast<std::int32_t>(loadWord(at)));
      else
        context.dumpInstructionParam(loadWord(at));
      return nullptr;
    case okDate: context.dumpInstructionParam(loadWord(at)); return nullptr;
    case okString: context.dumpInstructionParam(String{loadWord(at)}); return nullptr;
    case okTimeout: {
      const Word date = loadWord(at), time = loadWord(at + 4);
      // With timer modes, a first word of 0, 1 or 2 is not taken as a date, and both words are
      // dumped separately. From 3 on they form one date-time pair.
      if (operand.has(ofTimerModes) && date < 3) {
        context.dumpInstructionParam(date);
        context.dumpInstructionParam(time);
      } else {
        context.dumpTimeout(date, time);
      }
      return nullptr;
    }
    // The text starts behind its 4-byte length word.
    case okInlineText: context.dumpQuotedText(reinterpret_cast<const char *>(at + 4)); return nullptr;
    case okNestedProcedure: return nullptr;
    case okTableDescriptor:
      context.dumpInstructionParam(TableDescriptor(at), operand.has(ofWithFilter));
      return nullptr;
    // The end is handed back so that an operand without a fixed offset can follow.
    case okStringArray: context.dumpInstructionParam(ArrayOfStrings(at)); return ArrayOfStrings(at).end();
    case okUIntArray: context.dumpInstructionParam(ArrayOfUInts(at)); return nullptr;
    case okDateArray: context.dumpDates(ArrayOfDates(at)); return nullptr;
    case okRelSpecArray:
      context.dumpInstructionParam(ArrayOfRelSpecs(at), operand.has(ofDirectionBit1));
      return nullptr;
    case okVarArray: context.dumpInstructionParam(ArrayOfVars(at)); return nullptr;
    case okNumVarArray: context.dumpInstructionParam(ArrayOfNumVars(at)); return nullptr;
    case okTxtVarArray: context.dumpInstructionParam(ArrayOfTxtVars(at)); return nullptr;
    case okCopyVarSpecArray: context.dumpInstructionParam(ArrayOfCopyVarSpecs(at)); return nullptr;
    case okOperatorArray: context.dumpInstructionParam(ArrayOfOperators(at)); return nullptr;
    case okVarHistoryMsgArray: context.dumpInstructionParam(ArrayOfVarHistoryMsgs(at)); return nullptr;
    case okEventDataArray: context.dumpInstructionParam(ArrayOfEventDataDescrs(at)); return nullptr;
    case okIntervalArray: context.dumpInstructionParam(ArrayOfIntervals(at)); return nullptr;
  }
  return nullptr;
}

}  // namespace ZelPCode
