/*
 * Turns an encoded data vector back into text. The options are read up to the first argument that
 * is not one, the vector comes from that file or from standard input, and the library validates it
 * before anything is decoded. The table walk and, where there are procedures, the procedure walk
 * append to one growing stream, which is written out at the end even when a walk failed. Decoded
 * text goes to io.out, and the exit value tells at which stage a run failed.
 */
#include "dvsutils/Plimsy.h"

#include <cstdio>
#include <optional>

#include "dvsutils/ZelHandles.h"
#include "grindle/codec/ZelDecoder.h"
#include "grindle/codec/ZelError.h"
#include "grindle/codec/ZelTables.h"

namespace {

constexpr int cv_exitRefused = 4;
constexpr int cv_exitNoFile = 8;
constexpr int cv_exitInvalidVector = 12;
constexpr int cv_exitWalkFailed = 16;
constexpr int cv_exitWriteFailed = 20;
// Without -d or -D the flags keep this value, and the summary line on io.err is left out.
constexpr unsigned cv_uInitialFlags = 0x10;
constexpr unsigned cv_uUnbuffered = 0x1000000;
constexpr std::size_t cv_uExtractSize = 100;

void usage(FILE *out) {
  std::fputs("Usage: plimsy [-d][-e][-t][-s] <dvsfile>\n"
             " use -e(vent)  to decode event tables,\n"
             "     -t(erse)  to terse the output,\n"
             "     -X(erse)  to extract the output,\n"
             "     -s(ource) to decode into tvs format and\n"
             "     -d(ebug)  to enable debugging \n"
             "     -D(ebug)  to switch off buffer\n"
             "     -F(ile)   to use the .txt controlling the decoder\n",
             out);
}

// The library refuses tables from files (its own are built in, see ZelTables.h), so the
// reason is the library's.
const char *reloadRefusal() {
  zel_hashTable *lookup = nullptr;
  zel_create_varpool("./linconst.txt", &lookup, 0);
  zel_create_instpool("./instdesc.txt", "./cinstdesc.txt", &lookup, 0);
  return zel_lastError();
}

}  // namespace

int runPlimsy(const std::vector<std::string> &args, ToolStreams io) {
  unsigned flags = cv_uInitialFlags, mode = 0;
  bool events = false, extract = false, reload = false;
  std::optional<std::string> name;
  for (const std::string &arg : args) {
    // The first name ends the options and later arguments are ignored: "-q file -e" decodes
    // without event names. An empty argument counts as a name.
    if (arg.empty() || arg[0] != '-') {
      name = arg;
      break;
    }
    if (arg == "-h") {
      usage(io.out);
      return 0;
    }
    if (arg.rfind("--", 0) == 0) {  // no option of this tool: the usage, not a decoding of stdin
      usage(io.out);
      return cv_exitRefused;
    }
    // This sets each bit except 0x01000000, which is cv_uUnbuffered, so -d alone leaves the
    // buffering as it is. An unknown option such as -q matches none of these lines and is skipped.
    if (arg == "-d") flags |= 0xFEFFFFFF;
    if (arg == "-D") flags |= cv_uUnbuffered;
    if (arg == "-e") events = true;
    if (arg == "-X") extract = true;
    if (arg == "-t") mode |= ZEL_MODE_TERSE;
    if (arg == "-s") mode |= ZEL_MODE_SOURCE;
    if (arg == "-F") reload = true;
  }
  // setvbuf has to come before the first output to the stream, so this stays ahead of the
  // ----DECODE line.
  if (flags & cv_uUnbuffered) std::setvbuf(io.err, nullptr, _IONBF, 0);
  const char *shownName = name ? name->c_str() : "(null)";
  std::fprintf(io.err, "----DECODE %s\n", shownName);

  ZelFileDescPtr desc(zel_createFileDesc(io.in));
  if (!desc || (name && !zel_openFileDesc(desc.get(), name->c_str(), ZEL_FILE_READ))) {
    std::fprintf(io.err, "dvs file %s does not exist.\n", shownName);
    return cv_exitNoFile;
  }
  // The file is opened before -F is refused, so a missing file ends with 8 even when -F is given.
  if (reload) {
    std::fprintf(io.err, "plimsy: -F is not supported: %s\n", reloadRefusal());
    return cv_exitRefused;
  }
  ZelStreamPtr buffer(zel_read_buffer(desc.get()));
  if (!buffer) {
    std::fprintf(io.err, "dvs file %s does not exist.\n", shownName);
    return cv_exitNoFile;
  }
  ZelTraceHandlerPtr handler(zel_createTraceHandler(0, 0, static_cast<int>(flags), static_cast<int>(mode)));
  // vector is declared after buffer and handler and reset before they go, so both outlive it. On a
  // fault the raw bytes are examined again for the text of the message.
  ZelCStreamPtr vector(zel_preprocessStream(buffer->pStart, buffer->uSize, handler.get()));
  if (!vector) {
    std::fprintf(io.err, "dvs file %s is no valid data vector: %s\n", shownName,
                 zel_vectorFault(buffer->pStart, buffer->uSize));
    return cv_exitInvalidVector;
  }
  if (flags != cv_uInitialFlags)
    std::fprintf(io.err, "DECODE: %u bytes, %s byte order, %s, debug %x, mode %u\n", zel_decIntA(vector->pStream, 8),
                 vector->pStream->fSwapped ? "other" : "own", vector->fEBCDIC ? "EBCDIC" : "ASCII", flags, mode);

  // The walks print into a stream that grows from its first size; with "-X" it is shown
  // with its size before and after them.
  ZelStreamPtr out(zel_createStream(cv_uExtractSize));
  if (extract) std::fprintf(io.out, "\n\n\n\nSize is %zx\n\n\n", out ? out->uSize : 0);
  // The table walk also prints the vector's signature, so it runs for every vector. A failed
  // walk stays failed whatever the next one returns.
  int result = zel_walk_through(vector.get(), out.get(), events ? ZEL_WALK_EVENT_NAMES : 0, static_cast<int>(mode));
  if (vector->pProcedureDir->uNumOfProcedures) {
    const int procedures = zel_walk_throughI(vector.get(), out.get(), static_cast<int>(mode));
    if (!result) result = procedures;
  }
  if (result) std::fprintf(io.err, "plimsy: %s\n", zel_lastError());
  if (out) {
    if (extract) std::fprintf(io.out, "\n\n\n\n\nSize is %zx\n\n\n", out->uSize);
    if (out->uSize) std::fwrite(out->pStart, 1, out->uSize, io.out);
  }
  out.reset();
  vector.reset();
  if (result) std::fputs("ERROR in walk_through\n", io.out);
  // A failed write may stay unnoticed in the stdio buffer until it is flushed; without the flush
  // the tool could return 0 for lost output. A write failure takes precedence over a failed walk,
  // so 20 is returned rather than 16.
  if (std::fflush(io.out) != 0 || std::ferror(io.out)) {
    std::fputs("plimsy: the output cannot be written\n", io.err);
    return cv_exitWriteFailed;
  }
  return result ? cv_exitWalkFailed : 0;
}
