#pragma once

#include "engine/language/InstructionDescriptor.h"
#include "engine/language/Interpreter.h"
#include "engine/language/OpcodeIndex.h"

namespace ZelPCode {

// The run-time half of the instruction set: for every opcode the run routine, which decodes
// the operands of the current record and calls the interpreter operation of the same name,
// the instruction's name and whether its dump shows operands.
class Executive {
 public:
  using RunRoutine = void (*)(Interpreter::Context &context);

  class MapElem {
   public:
    MapElem(RunRoutine func, const InstructionDescriptor &descriptor) : iv_func(func), iv_pDescriptor(&descriptor) {}
    RunRoutine getFunc() const { return iv_func; }
    Word getInstructionCode() const { return iv_pDescriptor->uOpcode; }
    const char *getInstructionId() const { return iv_pDescriptor->szName; }
    bool hasInstructionParam() const { return iv_pDescriptor->fHasInstructionParam; }
    const InstructionDescriptor &getDescriptor() const { return *iv_pDescriptor; }

   private:
    RunRoutine iv_func;
    const InstructionDescriptor *iv_pDescriptor;
  };
  using Map = OpcodeIndex<MapElem>;

  Executive();
  Executive(const Executive &) = delete;
  Executive &operator=(const Executive &) = delete;

  const Map &getMap() const { return iv_map; }
  const MapElem *locate(Word opcode) const { return iv_map.locate(opcode); }
  // The name of an opcode, "????" when it is none.
  const char *getInstructionId(Word opcode) const;

 private:
  Map iv_map;
};

}  // namespace ZelPCode
