#pragma once
// One facade entry point run as the instruction it stands for: the caller's texts go into
// the dictionary of a one-instruction procedure, which is read and run on the facade's
// context exactly as a procedure of a work item would be. The texts are copied into the
// procedure's vector, so nothing of the caller's is kept beyond the call.
#include <vector>

#include "engine/facade/ZelFacadeContext.h"
#include "engine/foundation/ZelPart.h"
#include "engine/language/VectorBuilder.h"

class ZelFacadeCall {
 public:
  using Word = ZelDataVector::Word;

  ZelFacadeCall(ZelFacadeContext &context, ZelPart::Request &requestPart)
      : iv_context(context), iv_requestPart(requestPart) {}

  // The operand word of a text: its dictionary index, 0 (the null string) for none.
  Word text(const char *value) { return value != nullptr ? iv_builder.string(value) : 0; }
  ZelDataVector::VectorBuilder::Content &operands() { return iv_operands; }
  // Reads and runs the instruction; what it reports stays in the context.
  void run(Word opcode);

 private:
  ZelFacadeContext &iv_context;
  ZelPart::Request &iv_requestPart;
  ZelDataVector::VectorBuilder iv_builder;
  ZelDataVector::VectorBuilder::Content iv_operands;
};
