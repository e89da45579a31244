/*
 * Checks and converts the operands of one instruction at a time, driven by the descriptor found
 * for its opcode. The reader first asks locate() whether the opcode is known and how its words may
 * be translated, then calls preprocess(), which works on the reader's current instruction in
 * place. There the order matters: bounds are checked first, then byte order is converted, then
 * each operand is validated in table order, and branch labels are resolved last. The preprocessor
 * keeps no state between instructions; whatever accumulates is held by the reader.
 */
#include "engine/language/Preprocessor.h"

#include <algorithm>
#include <vector>

#include "engine/language/Executive.h"
#include "engine/language/Fault.h"
#include "engine/language/InstructionTable.h"
#include "engine/language/InterpreterContext.h"
#include "engine/language/Translate.h"

namespace ZelPCode {
namespace {

using ZelDataVector::InpMsg;
using ZelDataVector::loadWord;

// The elements keep pointers to the descriptors, so the loop must bind by reference to the table's
// own entries; pointers to a loop copy would dangle.
std::vector<Preprocessor::MapElem> makeElements() {
  std::vector<Preprocessor::MapElem> elements;
  elements.reserve(cv_uNumberOfInstructions);
  for (const InstructionDescriptor &descriptor : cv_instructionTable) elements.emplace_back(descriptor);
  return elements;
}

// Gives the name used in error reports, falling back to the operand's plain name when it has no
// label.
const char *labelOf(const OperandDescriptor &operand) { return operand.szLabel ? operand.szLabel : operand.szName; }

bool isListed(std::span<const ValueName> values, Word value) {
  return std::any_of(values.begin(), values.end(), [value](const ValueName &listed) { return listed.uValue == value; });
}

// The caller passes the flag that permits null because a single string and the elements of a
// string array use different ones. The result combines the null and pattern bits.
unsigned stringMode(const OperandDescriptor &operand, OperandFlag nullFlag) {
  return (operand.has(nullFlag) ? ZelDataVector::stmCouldBeNull : ZelDataVector::stmNormal) |
         (operand.has(ofPatterns) ? ZelDataVector::stmRegExp : ZelDataVector::stmNormal);
}

// Kinds without a case of their own are read as plain unsigned integers, so a new array kind with
// another layout needs its own case here.
ZelDataVector::ArrayKind arrayKind(OperandKind kind) {
  switch (kind) {
    case okVarArray: return ZelDataVector::akVars;
    case okNumVarArray: return ZelDataVector::akNumVars;
    case okTxtVarArray: return ZelDataVector::akTxtVars;
    case okCopyVarSpecArray: return ZelDataVector::akCopyVarSpecs;
    case okVarHistoryMsgArray: return ZelDataVector::akVarHistoryMsgs;
    case okEventDataArray: return ZelDataVector::akEventDataDescrs;
    case okRelSpecArray: return ZelDataVector::akRelSpecs;
    case okOperatorArray: return ZelDataVector::akOperators;
    default: return ZelDataVector::akUInts;
  }
}

// The branch conditions of the context the vector is read for; a context that is not a
// p-code context knows the user conditions only.
bool isBranchConditionSupported(const InpMsg &reader, Word condition) {
  if (const auto *context = dynamic_cast<const Interpreter::Context *>(reader.getContext()))
    return context->isBranchConditionSupported(condition);
  // Word is unsigned, so a condition below the first user condition wraps to a very large number
  // and fails the same comparison that rejects one beyond the last.
  return condition - Interpreter::Context::cv_uFirstUserCondition < Interpreter::Context::cv_uNumberOfUserConditions;
}

}  // namespace

Preprocessor::Preprocessor(const Executive &executive) : iv_executive(executive), iv_map(makeElements()) {}

// For an unknown opcode the output flag is left untouched, so it means something only when the
// result is true.
bool Preprocessor::locate(Word opcode, bool &canTranslateAllWords) const {
  const MapElem *element = iv_map.locate(opcode);
  if (!element) return false;
  canTranslateAllWords = element->canTranslateAllWords();
  return true;
}

void Preprocessor::preprocess(Word opcode, InpMsg &reader) const {
  const MapElem *element = iv_map.locate(opcode);
  if (!element) throw ZelDataVector::Fault("INVALID INSTRUCTION CODE");
  const InstructionDescriptor &instruction = element->getDescriptor();
  // Operand offsets count from this address, the start of the current instruction.
  unsigned char *ip = reader.getIP();
  // Every fixed operand must lie inside the record, also those that are not tested: the
  // executive reads them all.
  for (const OperandDescriptor &operand : instruction.getOperands())
    if (operand.uOffset != cv_uAfterPrevious)
      reader.getOperand(operand.uOffset, 4 * std::max(1u, fixedWords(operand.kind)), labelOf(operand));
  // Only the single words and the length word of a nested procedure are converted here. This has
  // to follow the bounds check and precede the first loadWord(), or the values tested below would
  // be in the wrong byte order.
  if (!instruction.fCanTranslateAllWords && reader.shouldTranslateWords())
    for (const OperandDescriptor &operand : instruction.getOperands())
      if (fixedWords(operand.kind) == 1 || operand.kind == okNestedProcedure)
        ZelDataVector::translate(ip + operand.uOffset);

  // An array's length is known only once it has been read, so its end is carried to the next
  // operand. Other kinds return null, so an operand marked cv_uAfterPrevious must directly follow
  // an array or table descriptor.
  unsigned char *previousEnd = nullptr;
  for (const OperandDescriptor &operand : instruction.getOperands()) {
    unsigned char *at = operand.uOffset == cv_uAfterPrevious ? previousEnd : ip + operand.uOffset;
    previousEnd = preprocessOperand(reader, instruction, operand, at);
  }

  // Labels come after the operand loop, so the label index has already been through its operand
  // check. The two instructions keep it at different offsets, 12 for the branch and 8 for the
  // label.
  if (opcode == instBranch || opcode == instBranchLabel) {
    const Word labelOffset = opcode == instBranch ? 12 : 8;
    // Index 0 means that there is no label, and the dictionary is not asked for it.
    const Word labelIndex = loadWord(ip + labelOffset);
    const char *label = labelIndex == 0 ? nullptr : reader.getDictionary()->getText(labelIndex);
    if (opcode == instBranchLabel) {
      reader.preprocessBranchLabel(label);
    } else if (label) {
      reader.preprocessBranch(label);
    } else {
      // A branch without a label has no target to resolve, so both words are cleared and whatever
      // the vector carried there cannot be taken for one.
      ZelDataVector::storeWord(ip + 16, 0);
      ZelDataVector::storeWord(ip + 20, 0);
    }
  }
}

// Tests one word against the rule of its descriptor. List, range and opcode failures share the
// error at the end, while the condition rules throw faults with their own texts.
void Preprocessor::preprocessWord(InpMsg &reader, const OperandDescriptor &operand) const {
  const Word value = reader.getOperandWord(operand.uOffset, labelOf(operand));
  bool valid = true;
  switch (operand.rule) {
    case vrAny: break;
    case vrListed: valid = isListed(operand.values, value); break;
    // Only the low byte is compared: 0x0102 passes if 2 is listed, and the upper bits go
    // unexamined.
    case vrLowByteListed: valid = isListed(operand.values, value & 0xFF); break;
    case vrRange: valid = value >= operand.uMin && value <= operand.uMax; break;
    // The opcode named by the operand must be known to the executive; this class's own map is not
    // consulted.
    case vrOpcode: valid = iv_executive.locate(value) != nullptr; break;
    case vrUserCondition:
      // The unsigned subtraction rejects values below the first condition as well as those past
      // the last.
      if (value - Interpreter::Context::cv_uFirstUserCondition >= Interpreter::Context::cv_uNumberOfUserConditions)
        throw ZelDataVector::Fault("USER BRANCH CONDITION IS NOT VALID");
      break;
    case vrBranchCondition:
      // Zero is accepted without asking the context.
      if (value != 0 && !isBranchConditionSupported(reader, value))
        throw ZelDataVector::Fault("BRANCH CONDITION IS NOT SUPPORTED");
      break;
  }
  if (!valid) reader.throwInstructionParamError(labelOf(operand), nullptr, -1);
}

// Dispatches on the operand kind and returns the end address for arrays and table descriptors,
// which the caller needs to place an operand that follows.
unsigned char *Preprocessor::preprocessOperand(InpMsg &reader, const InstructionDescriptor &instruction,
                                               const OperandDescriptor &operand, unsigned char *at) const {
  // Either flag lets an array be empty; the kinds that are not arrays ignore this value.
  const bool mayBeEmpty = operand.has(ofMayBeEmpty) || operand.has(ofUnchecked);
  switch (operand.kind) {
    case okWord:
    case okSignedWord: preprocessWord(reader, operand); return nullptr;
    case okString: reader.preprocessString(labelOf(operand), at, -1, stringMode(operand, ofMayBeNull)); return nullptr;
    case okDate: reader.preprocessDate(loadWord(at), ZelDataVector::dtCalendar, -1); return nullptr;
    case okTimeout: {
      const Word date = loadWord(at), time = loadWord(at + 4);
      // With ofTimerModes a first word of 0, 1 or 2 skips the time-out check, and the second word
      // is then not examined; from 3 on the pair is checked as a date and time.
      if (!(operand.has(ofTimerModes) && date < 3)) reader.preprocessTimeout(labelOf(operand), date, time);
      return nullptr;
    }
    case okInlineText: reader.preprocessInlineText(labelOf(operand), at); return nullptr;
    case okNestedProcedure: {
      const Word length = loadWord(at);
      // The length counts its own 8-byte header and must fit in what is left of the instruction.
      // With an instruction of 60 bytes and the operand at offset 20, lengths 8 to 40 pass, and 8
      // means an empty body.
      const std::size_t room = reader.getInstructionLength() - operand.uOffset;
      if (length < 8 || length > room)
        reader.throwInstructionParamError(labelOf(operand), "INVALID GLOBAL PROCEDURE LENGTH", -1);
      reader.preprocessProcedure(at + 8, at + length);
      return nullptr;
    }
    case okTableDescriptor: return reader.preprocessTableDescriptor(at, operand.has(ofWithFilter));
    case okStringArray:
      return reader.preprocessArray(labelOf(operand), at, mayBeEmpty, stringMode(operand, ofElementsMayBeNull));
    case okDateArray: return reader.preprocessDateArray(ZelDataVector::dtCalendar, at, mayBeEmpty);
    case okIntervalArray: {
      // With the flag set, the instruction's first operand selects the interval type: zero gives
      // week days, another value calendar dates. Without the flag they are calendar dates.
      const bool weekDays =
          operand.has(ofDateTypeFromFirst) && loadWord(reader.getIP() + instruction.operands[0].uOffset) == 0;
      return reader.preprocessIntervalArray(weekDays ? ZelDataVector::dtWeekDay : ZelDataVector::dtCalendar, at,
                                            mayBeEmpty);
    }
    default: {
      // The remaining kinds share one array routine; the flags add option bits independently, so
      // an array can have both.
      unsigned options = ZelDataVector::aoNone;
      if (operand.has(ofPatterns)) options |= ZelDataVector::aoTextIsRegExp;
      if (operand.has(ofDirectionBit1)) options |= ZelDataVector::aoDirectionBit1;
      return reader.preprocessArray(arrayKind(operand.kind), at, mayBeEmpty, options);
    }
  }
}

}  // namespace ZelPCode
