#pragma once

#include <deque>

#include "grindle/codec/TvsProgram.h"
#include "grindle/codec/TvsSource.h"

namespace ZelGrindle {

// Reads the statements of a program from its token stream: ".signature", the procedure with
// its instructions and labels, AddGlobalProcedure blocks and tables. Operands are checked for
// their names here and for their values when they are encoded.
class TvsParser {
 public:
  // Deepest nesting of brackets and of embedded procedures taken; deeper is an error.
  static constexpr unsigned cv_uMaxNesting = 64;

  explicit TvsParser(TvsSource &source) : iv_source(source) {}

  TvsProgram parse();

 private:
  const TvsToken &peek(std::size_t ahead = 0);
  TvsToken take();
  void expectLineEnd();
  TvsValue parseValue();
  std::string parseId(const char *what);
  void parseBody(TvsRun &run, bool nested, const TvsPosition &begin);
  TvsInstruction parseInstruction(const TvsToken &name);
  TvsInstruction labelInstruction(const TvsToken &label);
  TvsTable parseTable(const TvsToken &keyword);

  // Counts a level of nesting while it lives; throws beyond cv_uMaxNesting.
  class Nesting;

  TvsSource &iv_source;
  std::deque<TvsToken> iv_ahead;
  unsigned iv_uDepth = 0;
};

}  // namespace ZelGrindle
