#include "dvsutils/Vendle.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>

#include "platform/grindle/codec/TvsCodec.h"

namespace {

constexpr int cv_exitUsage = 4;
constexpr int cv_exitInputFault = -8;
constexpr int cv_exitNoDirectory = -1;
constexpr unsigned cv_uMaxDefinitions = 5;
constexpr unsigned cv_uUnbuffered = 0x1000000;

void usage(std::ostream &out) {
  out << "vendle                  - starts encoding stdin to stdout\n"
         "vendle <file> <file2>   - starts encoding <file> to <file2>\n"
         "Options are:   -s        - set signature\n"
         "               -d        - set debug levels \n"
         "               -D        - debug output not buffered\n"
         "               -S        - set user variables\n"
         "               -h        - help (this output)\n";
}

// Each "-d" raises the level by the first rule that matches.
unsigned raiseDebugLevel(unsigned flags) {
  if (flags & 0x2000) return flags | 0x44000;
  if (flags & 0x1000) return flags | 0x22000;
  if (flags & 0x10000) return flags | 0x9000;
  if ((flags & ~cv_uUnbuffered) == 0) return flags | 0x10000;
  return flags;
}

std::string orNull(const std::optional<std::string> &name) { return name ? *name : "(null)"; }

std::string format(const char *pattern, const std::string &a, const std::string &b = {}) {
  std::vector<char> text(std::snprintf(nullptr, 0, pattern, a.c_str(), b.c_str()) + 1);
  std::snprintf(text.data(), text.size(), pattern, a.c_str(), b.c_str());
  return text.data();
}

}  // namespace

int runVendle(const std::vector<std::string> &args, ToolStreams io) {
  unsigned flags = 0;
  std::optional<std::string> signature;
  std::vector<std::string> definitions;
  std::size_t k = 0;
  for (; k < args.size() && !args[k].empty() && args[k][0] == '-'; ++k) {
    const std::string &option = args[k];
    if (option.size() != 2) continue;
    auto argument = [&](const char *missing) -> const std::string * {
      if (k + 1 >= args.size()) {
        io.err << missing;
        usage(io.out);
        return nullptr;
      }
      return &args[++k];
    };
    switch (option[1]) {
      case 's': {
        const std::string *text = argument("Signature missing\n");
        if (!text) return cv_exitUsage;
        signature = *text;
        break;
      }
      case 'd': flags = raiseDebugLevel(flags); break;
      case 'D': flags |= cv_uUnbuffered; break;
      case 'F':
        if (!argument("Reload path missing\n")) return cv_exitUsage;
        io.err << "vendle: -F is not supported: the variable and instruction tables are built into the library\n";
        return cv_exitUsage;
      case 'S': {
        const std::string *text = argument("Variable definitions missing\n");
        if (!text) return cv_exitUsage;
        if (definitions.size() == cv_uMaxDefinitions) {
          io.err << "vendle: at most five -S definitions can be given\n";
          return cv_exitUsage;
        }
        definitions.push_back(*text + ";");
        break;
      }
      case 'h':
      case '?': usage(io.out); return cv_exitUsage;
      default: break;
    }
  }

  char line[96];
  std::snprintf(line, sizeof line, "k is %zu %zu (debug %x) \n", k + 1, args.size() + 1, flags);
  io.err << line;
  std::optional<std::string> input, output;
  if (k < args.size()) input = args[k];
  if (k + 1 < args.size()) output = args[k + 1];
  if (output && output->size() >= 4 && output->compare(output->size() - 4, 4, ".tvs") == 0) {
    io.err << format("Encoding over a tvs file %s ?\n", *output);
    return cv_exitUsage;
  }
  io.err << format("encode tvs %s to %s\n", orNull(input), orNull(output));
  if (output) {
    std::error_code error;
    std::filesystem::path directory = std::filesystem::current_path(error);
    if (error) return cv_exitNoDirectory;
    io.err << format("open dvsfile %s/%s\n", directory.string(), *output);
  }

  std::vector<unsigned char> engineFile;
  char stream[96];
  std::snprintf(stream, sizeof stream, "STREAM: Alloc'd os, os->start at %p ,%p\n", static_cast<void *>(&engineFile),
                static_cast<void *>(engineFile.data()));
  io.err << stream << "----ENCODE----\n";

  ZelGrindle::TvsEncodeRequest request;
  request.fileName = input ? *input : "<stdin>";
  if (input) {
    std::ifstream file(*input, std::ios::binary);
    if (!file) {
      io.err << format("Could not open file %s\n", *input);
      return cv_exitInputFault;
    }
    if (!readAll(file, request.text)) {
      io.err << format("Could not read file %s\n", *input);
      return cv_exitInputFault;
    }
  } else if (!readAll(io.in, request.text)) {
    io.err << format("Could not read file %s\n", request.fileName);
    return cv_exitInputFault;
  }
  // The last definitions given are encoded first.
  request.definitions.assign(definitions.rbegin(), definitions.rend());
  request.signature = signature;
  try {
    engineFile = ZelGrindle::encodeTvs(request);
  } catch (const ZelGrindle::TvsError &error) {
    io.err << error.what() << "\n" << "Could not generate dvs, invalid instruction stream\n";
    return cv_exitInputFault;
  }
  if (flags) io.err << "ENCODE: " << engineFile.size() << " bytes\n";

  // The output is written only once the program encoded, so a failed build leaves no file
  // that looks current.
  if (output) {
    std::ofstream file(*output, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char *>(engineFile.data()), static_cast<std::streamsize>(engineFile.size()));
    file.close();
    if (!file) {
      io.err << format("Could not write file %s\n", *output);
      std::error_code ignored;
      std::filesystem::remove(*output, ignored);
      return cv_exitInputFault;
    }
  } else {
    io.out.write(reinterpret_cast<const char *>(engineFile.data()), static_cast<std::streamsize>(engineFile.size()));
    io.out.flush();
    if (!io.out) return cv_exitInputFault;
  }
  return 0;
}
