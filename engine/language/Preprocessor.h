#pragma once

#include "engine/language/InpMsg.h"
#include "engine/language/InstructionDescriptor.h"
#include "engine/language/OpcodeIndex.h"

namespace ZelPCode {

class Executive;

// The load-time half of the instruction set. When a data vector is read, the reader finds
// each instruction's opcode here and has its operands validated and converted once, in the
// order of the instruction table: strings checked against the dictionary (null, pattern),
// arrays by kind, words against their allowed values, time-outs and dates, branch labels
// and embedded global procedures handed to the reader. The first faulty operand rejects the
// vector with the operand's name. Afterwards the executive trusts every operand.
class Preprocessor : public ZelDataVector::InpMsg::InstructionSet {
 public:
  class MapElem {
   public:
    explicit MapElem(const InstructionDescriptor &descriptor) : iv_pDescriptor(&descriptor) {}
    Word getInstructionCode() const { return iv_pDescriptor->uOpcode; }
    bool canTranslateAllWords() const { return iv_pDescriptor->fCanTranslateAllWords; }
    const InstructionDescriptor &getDescriptor() const { return *iv_pDescriptor; }

   private:
    const InstructionDescriptor *iv_pDescriptor;
  };
  using Map = OpcodeIndex<MapElem>;

  // SetWarningSuppression names opcodes of `executive`, which must outlive the preprocessor.
  explicit Preprocessor(const Executive &executive);
  Preprocessor(const Preprocessor &) = delete;
  Preprocessor &operator=(const Preprocessor &) = delete;

  const Map &getMap() const { return iv_map; }

  bool locate(Word opcode, bool &canTranslateAllWords) const override;
  void preprocess(Word opcode, ZelDataVector::InpMsg &reader) const override;

 private:
  void preprocessWord(ZelDataVector::InpMsg &reader, const OperandDescriptor &operand) const;
  // Returns where the operand ends when it is an array, else none.
  unsigned char *preprocessOperand(ZelDataVector::InpMsg &reader, const InstructionDescriptor &instruction,
                                   const OperandDescriptor &operand, unsigned char *at) const;

  const Executive &iv_executive;
  Map iv_map;
};

}  // namespace ZelPCode
