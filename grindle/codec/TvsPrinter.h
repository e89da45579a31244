#pragma once

#include <ostream>

#include "grindle/codec/TvsProgram.h"

namespace ZelGrindle {

struct TvsPrintOptions {
  // The text form, which encodes back to the vector; otherwise a listing with each
  // instruction's number, offset and opcode.
  bool fSource = true;
  // Source: operands that have their default value are left out. Listing: instruction
  // names only.
  bool fTerse = false;
  // Names of event-table columns from the library's variable table, as comments.
  bool fEventNames = false;
};

void printTvs(const TvsProgram &program, std::ostream &out, const TvsPrintOptions &options = {});

// A text as the text form quotes it: escapes for quote, backslash, dollar and control bytes.
std::string quoteTvs(const std::string &text);

}  // namespace ZelGrindle
