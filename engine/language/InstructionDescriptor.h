#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

#include "engine/language/DataVectorFormat.h"

// How an instruction record is laid out and what its operands may hold: the shape of one
// row of the instruction table. The preprocessor, the executive, the dumper and the tools
// that write or read programs as text all walk the same rows.
namespace ZelPCode {

using Word = ZelDataVector::Word;

// Kinds of operands and how each is encoded in the record (all words in the vector's order).
enum OperandKind : std::uint8_t {
  okWord,              // one unsigned word
  okSignedWord,        // one signed word
  okString,            // one word: dictionary index, 0 = the null string
  okDate,              // one word: a calendar date, its hexadecimal digits read as YYYYMMDD
  okTimeout,           // two words: date (year << 16 | month << 8 | day), time (h << 24 | m << 16 | ms)
  okInlineText,        // a word with the text length, the text, a NUL, zero bytes up to a word
  okNestedProcedure,   // a word with the byte length from itself to the end of the procedure,
                       // a reserved word, then the procedure's run of sub-vectors
  okTableDescriptor,   // a table descriptor; with ofWithFilter, when bit 31 of its row word is
                       // set, a string array of patterns follows its block columns
  okStringArray,       // every array: a count word, then the elements (ElementField rows)
  okUIntArray,
  okDateArray,
  okRelSpecArray,
  okVarArray,
  okNumVarArray,
  okTxtVarArray,
  okCopyVarSpecArray,
  okOperatorArray,
  okVarHistoryMsgArray,
  okEventDataArray,
  okIntervalArray
};

constexpr bool isArray(OperandKind kind) { return kind >= okStringArray; }
// Operands that run to the end of the record (or, for AddAgentOrder, to the next array).
constexpr bool isVariableSize(OperandKind kind) { return kind >= okInlineText; }
// Words of a fixed-size operand.
constexpr unsigned fixedWords(OperandKind kind) { return kind == okTimeout ? 2 : isVariableSize(kind) ? 0 : 1; }

// Operand flags, bit flags.
enum OperandFlag : std::uint16_t {
  ofNone = 0,
  ofMayBeNull = 1,            // string: the null string is accepted
  ofMayBeEmpty = 2,           // array: empty without a warning
  ofPatterns = 4,             // strings (string elements, variable texts) are extended regular expressions
  ofElementsMayBeNull = 8,    // string array: elements may be the null string
  ofDirectionBit1 = 16,       // relationship specs: bit 1 of nDir is the including-sub-relationships flag
  ofWithFilter = 32,          // table descriptor: may carry its filter array
  ofTimerModes = 64,          // time-out: a date word 0, 1 or 2 is a mode and the pair is not checked
  ofDateTypeFromFirst = 128,  // intervals: week days when the first operand is 0, calendar dates otherwise
  ofFilledAtLoad = 256,       // word written by the loader (branch targets); a program gives 0
  ofUnchecked = 512,          // not looked at when loaded (not even for an empty array)
  ofNeverRead = 1024          // handed to the operation, read by no interpreter and not dumped
};

// What a word operand may hold, checked when the vector is read.
enum ValueRule : std::uint8_t {
  vrAny,              // not tested
  vrListed,           // one of the listed values
  vrRange,            // uMin to uMax
  vrLowByteListed,    // its low-order byte is one of the listed values
  vrOpcode,           // an opcode of this instruction set
  vrUserCondition,    // a user branch condition, 0x10000001 to 0x10000004
  vrBranchCondition   // 0, or a condition that the program's context supports
};

// A value of a word and its keyword in dumps and program texts; the keyword may be none.
struct ValueName {
  Word uValue;
  const char *szName;
};

struct OperandDescriptor {
  // Name of the operand in program texts, unique within its instruction.
  const char *szName = nullptr;
  // Name of the operand in load-time error messages; none where the format gives it none.
  const char *szLabel = nullptr;
  OperandKind kind = okWord;
  // Byte offset within the record; cv_uAfterPrevious: right where the previous array ends.
  std::uint16_t uOffset = 0;
  std::uint16_t uFlags = ofNone;
  ValueRule rule = vrAny;
  Word uMin = 0, uMax = 0;
  // vrListed and vrLowByteListed: the allowed values; otherwise keywords for values.
  std::span<const ValueName> values{};

  constexpr bool has(OperandFlag flag) const { return (uFlags & flag) != 0; }
};

inline constexpr std::uint16_t cv_uAfterPrevious = 0xFFFF;

// Which interpreters carry an instruction out, bit flags.
enum RunBy : std::uint8_t {
  rbNone = 0,
  rbBase = 1,       // the interpreter base, in every interpreter
  rbQuery = 2,      // the query interpreter and, by inheritance, the updater
  rbUpdater = 4,
  rbAdmin = 8,
  rbSchedule = 16
};

inline constexpr unsigned cv_uMaxOperands = 11;
inline constexpr std::size_t cv_instructionHeaderSize = 8;  // length and opcode words

struct InstructionDescriptor {
  Word uOpcode = 0;
  const char *szName = nullptr;
  bool fHasInstructionParam = false;   // the dump shows operands
  bool fCanTranslateAllWords = false;  // every word after the opcode is swapped in one sweep
  std::uint8_t uRunBy = rbNone;
  std::uint8_t uNumOperands = 0;
  OperandDescriptor operands[cv_uMaxOperands] = {};

  constexpr InstructionDescriptor() = default;
  constexpr InstructionDescriptor(Word opcode, const char *name, bool hasParam, bool translateAll, std::uint8_t runBy,
                                  std::initializer_list<OperandDescriptor> list)
      : uOpcode(opcode), szName(name), fHasInstructionParam(hasParam), fCanTranslateAllWords(translateAll),
        uRunBy(runBy), uNumOperands(static_cast<std::uint8_t>(list.size())) {
    unsigned i = 0;
    for (const OperandDescriptor &op : list) operands[i++] = op;
  }

  constexpr std::span<const OperandDescriptor> getOperands() const { return {operands, uNumOperands}; }

  // Bytes of the record up to the end of its fixed operands: the least a valid record has.
  constexpr std::size_t getFixedSize() const {
    std::size_t size = cv_instructionHeaderSize;
    for (const OperandDescriptor &op : getOperands())
      if (op.uOffset != cv_uAfterPrevious) {
        std::size_t end = op.uOffset + 4 * (isVariableSize(op.kind) ? 1 : fixedWords(op.kind));
        if (end > size) size = end;
      }
    return size;
  }
};

// Fields of one array element, in order; each one word.
enum FieldKind : std::uint8_t { fkWord, fkSignedWord, fkString, fkDate };

struct ElementField {
  const char *szName;
  FieldKind kind;
};

}  // namespace ZelPCode
