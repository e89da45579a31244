/*
 * Decodes a preprocessed data vector and prints either its signature and tables or its procedure,
 * or reports why it cannot be decoded. Both walks share one helper, which turns exceptions into a
 * result code.
 */
#include "grindle/codec/ZelDecoder.h"

#include <sstream>
#include <stdexcept>

#include "grindle/codec/TvsDecoder.h"
#include "grindle/codec/TvsPrinter.h"
#include "grindle/codec/ZelError.h"
#include "grindle/codec/internal/ZelStreamAppend.h"

namespace {

using namespace ZelGrindle;

// Decodes the whole vector and prints the part a walk is for: the signature and the tables,
// or the procedure.
int walk(const zel_cstream *cstream, zel_stream *out, bool tables, int mode, bool eventNames) {
  return guardedCall(1, [&] {
    if (!cstream || !cstream->pStream) throw std::invalid_argument("no preprocessed stream");
    if (!out) throw std::invalid_argument("no output stream");
    // The whole vector is decoded whichever part is wanted, so a fault in the procedure also fails
    // the walk of the tables.
    TvsProgram program = TvsDecoder(cstream->pStream->pStart, cstream->pStream->uSize).decode();
    TvsProgram part;
    if (tables) {
      part.signature = std::move(program.signature);
      part.run.tables = std::move(program.run.tables);
    } else {
      part.run.procedure = std::move(program.run.procedure);
    }
    TvsPrintOptions options;
    options.fSource = (mode & ZEL_MODE_SOURCE) != 0;
    options.fTerse = (mode & ZEL_MODE_TERSE) != 0;
    options.fEventNames = eventNames;
    // The text is completed here first, so a failure while decoding or printing leaves the output
    // stream untouched.
    std::ostringstream text;
    printTvs(part, text, options);
    const std::string printed = text.str();
    if (!appendToStream(*out, printed.data(), printed.size())) throw std::runtime_error("the output stream is full");
    return 0;
  });
}

}  // namespace

int zel_walk_through(zel_cstream *cstream, zel_stream *out, int eventFlag, int mode) {
  return walk(cstream, out, true, mode, eventFlag == ZEL_WALK_EVENT_NAMES);
}

int zel_walk_throughI(zel_cstream *cstream, zel_stream *out, int mode) { return walk(cstream, out, false, mode, false); }

const char *zel_vectorFault(const void *buffer, std::size_t length) {
  // Set first as the general answer; it stands when the decoder runs through without an exception.
  setLastError("no valid data vector");
  if (!buffer || !length) {
    setLastError("the vector is empty");
  } else {
    try {
      TvsDecoder(static_cast<const unsigned char *>(buffer), length).decode();
    } catch (const std::exception &fault) {
      setLastError(fault.what());
    }
  }
  return zel_lastError();
}
