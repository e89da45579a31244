#include "dvsutils/Plimsy.h"

#include <cstdio>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>

#include "engine/language/Fault.h"
#include "platform/grindle/codec/TvsDecoder.h"
#include "platform/grindle/codec/TvsPrinter.h"

namespace {

constexpr int cv_exitRefused = 4;
constexpr int cv_exitNoFile = 8;
constexpr int cv_exitInvalidVector = 12;
constexpr int cv_exitWalkFailed = 16;

void usage(std::ostream &out) {
  out << "Usage: plimsy [-d][-e][-t][-s] <dvsfile>\n"
         " use -e(vent)  to decode event tables,\n"
         "     -t(erse)  to terse the output,\n"
         "     -X(erse)  to extract the output,\n"
         "     -s(ource) to decode into tvs format and\n"
         "     -d(ebug)  to enable debugging \n"
         "     -D(ebug)  to switch off buffer\n"
         "     -F(ile)   to use the .txt controlling the decoder\n";
}

std::string sizeLine(const char *pattern, std::size_t size) {
  char text[48];
  std::snprintf(text, sizeof text, pattern, static_cast<unsigned>(size));
  return text;
}

}  // namespace

int runPlimsy(const std::vector<std::string> &args, ToolStreams io) {
  unsigned flags = 0x10, mode = 0;
  bool events = false, extract = false;
  std::optional<std::string> name;
  for (const std::string &arg : args) {
    if (arg.empty() || arg[0] != '-') {
      name = arg;
      break;
    }
    if (arg == "-h") {
      usage(io.out);
      return 0;
    }
    if (arg == "-d") flags |= 0xFEFFFFFF;
    if (arg == "-D") flags |= 0x1000000;
    if (arg == "-e") events = true;
    if (arg == "-X") extract = true;
    if (arg == "-t") mode |= 1;
    if (arg == "-s") mode |= 2;
    if (arg == "-F") {
      io.err << "plimsy: -F is not supported: the variable and instruction tables are built into the library\n";
      return cv_exitRefused;
    }
  }
  io.err << "----DECODE " << (name ? *name : "(null)") << "\n";

  std::string vector;
  if (name) {
    std::ifstream file(*name, std::ios::binary);
    if (!file || !readAll(file, vector)) {
      io.err << "dvs file " << *name << " does not exist.\n";
      return cv_exitNoFile;
    }
  } else if (!readAll(io.in, vector)) {
    io.err << "dvs file (null) does not exist.\n";
    return cv_exitNoFile;
  }

  const auto *data = reinterpret_cast<const unsigned char *>(vector.data());
  std::optional<ZelGrindle::TvsDecoder> decoder;
  try {
    decoder.emplace(data, vector.size());
  } catch (const ZelDataVector::Fault &fault) {
    io.err << "dvs file " << (name ? *name : "(null)") << " is no valid data vector: " << fault.what() << "\n";
    return cv_exitInvalidVector;
  }
  if (flags & 0x1000000) io.err.setf(std::ios::unitbuf);
  if (flags != 0x10) {
    const ZelDataVector::VectorFrame &frame = decoder->getFrame();
    io.err << "DECODE: " << frame.uTotalLength << " bytes, " << (frame.fTranslateWords ? "other" : "own")
           << " byte order, " << (frame.fTranslateChars ? "EBCDIC" : "ASCII") << ", debug "
           << std::hex << flags << std::dec << ", mode " << mode << "\n";
  }

  std::ostringstream extracted;
  std::ostream &out = extract ? extracted : io.out;
  if (extract) io.out << sizeLine("\n\n\n\nSize is %x\n\n\n", 0);
  int result = 0;
  try {
    ZelGrindle::TvsProgram program = decoder->decode();
    ZelGrindle::TvsPrintOptions options;
    options.fSource = (mode & 2) != 0;
    options.fTerse = (mode & 1) != 0;
    options.fEventNames = events;
    ZelGrindle::printTvs(program, out, options);
  } catch (const ZelGrindle::TvsError &error) {
    io.err << "plimsy: " << error.what() << "\n";
    result = cv_exitWalkFailed;
  }
  if (extract) {
    const std::string text = extracted.str();
    io.out << sizeLine("\n\n\n\n\nSize is %x\n\n\n", text.size()) << text;
  }
  if (result) io.out << "ERROR in walk_through\n";
  io.out.flush();
  return result;
}
