#pragma once

#include <vector>

#include "grindle/codec/TvsProgram.h"

namespace ZelGrindle {

// Turns a parsed program into its engine file: a data vector in this machine's byte order
// and ASCII with a 72-byte header, the signature, then the dictionary, the procedure and the
// tables. Dictionary entries are made in the order of first use (procedure id, operands in
// order, then tables), so the same program always gives the same bytes. Values that the
// loader would refuse are refused here with their position.
class TvsEncoder {
 public:
  static std::vector<unsigned char> encode(const TvsProgram &program);
};

}  // namespace ZelGrindle
