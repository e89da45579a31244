#pragma once

#include <cstddef>

#include "engine/language/VectorFrame.h"
#include "grindle/codec/TvsProgram.h"

namespace ZelGrindle {

// Reads a data vector back into a program: its signature, its procedure with embedded
// global procedures, and its tables, in either byte order and character set. The vector is
// not changed. A vector written by the encoder decodes to a program that encodes to the same
// bytes; any other vector to one that encodes to an equivalent vector.
class TvsDecoder {
 public:
  // Checks prefix, header and check word; throws ZelDataVector::Fault when they are not valid.
  TvsDecoder(const unsigned char *data, std::size_t size);

  // Throws TvsError (with the instruction's number and name) when a sub-vector, table or
  // instruction cannot be read.
  TvsProgram decode() const;

  const ZelDataVector::VectorFrame &getFrame() const { return iv_frame; }

 private:
  const unsigned char *iv_pData;
  ZelDataVector::VectorFrame iv_frame;
};

}  // namespace ZelGrindle
