#pragma once

#include "engine/language/InstructionDescriptor.h"
#include "engine/language/Interpreter.h"

namespace ZelPCode {

// Turns instructions back into text: appends the operands of the current instruction to the
// context's dump line, rendered by kind (quoted strings, hexadecimal words, decimal signed
// words, arrays, date-time pairs) and as keywords where the instruction's words have them.
// The walk over a procedure belongs to the context (dumpProcedure).
class Dumper {
 public:
  void dumpOperands(Interpreter::Context &context, const InstructionDescriptor &instruction) const;

 private:
  static void dumpKeyword(Interpreter::Context &context, const OperandDescriptor &operand, Word value);
  // Returns where the operand ends when it is an array, else none.
  static const unsigned char *dumpOperand(Interpreter::Context &context, const OperandDescriptor &operand,
                                          const unsigned char *at);
};

}  // namespace ZelPCode
