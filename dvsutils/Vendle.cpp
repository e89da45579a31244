/*
 * Encodes program text into an engine file. The command line is taken apart first, and a fault in
 * it ends the run before any input or output file is opened. Then the -S definitions and after
 * them the program pass through one encoding handle, whose output collects in memory. It is sent
 * to its destination once the encoding succeeded, so an existing output file keeps its content
 * when the encoding fails. Progress and fault messages go to io.err, because io.out may carry the
 * encoded bytes.
 */
#include "dvsutils/Vendle.h"

#include <cstdio>
#include <filesystem>
#include <optional>

#include "dvsutils/ZelHandles.h"
#include "grindle/codec/ZelError.h"
#include "grindle/codec/ZelTables.h"

namespace {

constexpr int cv_exitUsage = 4;
constexpr int cv_exitInputFault = -8;
constexpr int cv_exitNoDirectory = -1;
constexpr unsigned cv_uMaxDefinitions = 5;
constexpr unsigned cv_uUnbuffered = 0x1000000;

void usage(FILE *out) {
  std::fputs("vendle                  - starts encoding stdin to stdout\n"
             "vendle <file> <file2>   - starts encoding <file> to <file2>\n"
             "Options are:   -s        - set signature\n"
             "               -d        - set debug levels \n"
             "               -D        - debug output not buffered\n"
             "               -S        - set user variables\n"
             "               -h        - help (this output)\n",
             out);
}

// Each "-d" raises the level by the first rule that matches.
unsigned raiseDebugLevel(unsigned flags) {
  // The rules go from the highest level down, because each level keeps the bits of those below.
  // Repeated -d gives 0x10000, 0x19000, 0x3b000 and 0x7f000, where it stays.
  if (flags & 0x2000) return flags | 0x44000;
  if (flags & 0x1000) return flags | 0x22000;
  if (flags & 0x10000) return flags | 0x9000;
  // The -D bit is masked out, so "-D -d" and "-d -D" both give 0x1010000.
  if ((flags & ~cv_uUnbuffered) == 0) return flags | 0x10000;
  return flags;
}

const char *orNull(const std::optional<std::string> &name) { return name ? name->c_str() : "(null)"; }

// A text with `suffix` appended, as a variable string of the library.
ZelVarStringPtr joined(const std::string &text, const char *suffix) {
  ZelVarStringPtr result(zel_createVarStringFromString(text.c_str()));
  // The owner lets go of the record before the call and takes the returned one instead, so the old
  // pointer is not freed a second time if the library replaced the record.
  result.reset(zel_addString2VarString(result.release(), suffix));
  return result;
}

// The table files of a "-F" directory. The library refuses tables from files (its own are
// built in, see ZelTables.h), so the reason is the library's.
const char *reloadRefusal(const std::string &directory) {
  // For the directory "." the first name becomes "././linconst.txt".
  ZelVarStringPtr base(zel_addChar2VarString(zel_createVarStringFromString(directory.c_str()), '/'));
  ZelVarStringPtr variables = joined(zel_VarStringText(base.get()), "./linconst.txt");
  ZelVarStringPtr instructions = joined(zel_VarStringText(base.get()), "./instdesc.txt");
  ZelVarStringPtr compiled = joined(zel_VarStringText(base.get()), "./cinstdesc.txt");
  zel_hashTable *lookup = nullptr;
  zel_create_varpool(zel_VarStringText(variables.get()), &lookup, 0);
  zel_create_instpool(zel_VarStringText(instructions.get()), zel_VarStringText(compiled.get()), &lookup, 0);
  return zel_lastError();
}

// One "-S" text ahead of the program: its first token starts the definitions. A failure
// stays with the handle, which then encodes no program.
void encodeDefinitions(zel_encodingHandle &handle, const zel_VarString &definitions) {
  const char *text = zel_VarStringText(&definitions);
  ZelStreamPtr stream(zel_createStreamFromBuffer(const_cast<char *>(text), zel_strlen(text)));
  // The flag has to be up before the first token is read, and down again before the program is
  // encoded with the same handle, or it would still be in force for the program.
  handle.uFlags |= ZEL_ENCODE_DEFINITIONS;
  const zel_token *token = zel_NextToken(stream.get(), &handle);
  zel_encodeInstruction(stream.get(), &handle, token);
  handle.uFlags &= ~ZEL_ENCODE_DEFINITIONS;
}

}  // namespace

int runVendle(const std::vector<std::string> &args, ToolStreams io) {
  unsigned flags = 0;
  std::optional<std::string> signature, reloadDirectory;
  std::vector<ZelVarStringPtr> definitions;
  std::size_t k = 0;
  // Options end at the first argument that is empty or has no leading '-'. An option's own
  // argument is consumed inside the loop, so it may start with '-' itself: "-s -d" sets the
  // signature "-d".
  for (; k < args.size() && !args[k].empty() && args[k][0] == '-'; ++k) {
    const std::string &option = args[k];
    // A long option ("--help") is none of this tool's: the usage, rather than an encoding
    // of standard input the caller did not ask for.
    if (option.rfind("--", 0) == 0) {
      usage(io.out);
      return cv_exitUsage;
    }
    // Anything but a dash and one character is skipped, so "-long" and a single "-" have no
    // effect.
    if (option.size() != 2) continue;
    // Moves k on to the option's argument and returns it, or reports the missing argument and
    // returns null. The pointer refers into args, which outlives the loop.
    auto argument = [&](const char *missing) -> const std::string * {
      if (k + 1 >= args.size()) {
        std::fputs(missing, io.err);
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
      case 'F': {
        const std::string *directory = argument("Reload path missing\n");
        if (!directory) return cv_exitUsage;
        reloadDirectory = *directory;
        break;
      }
      case 'S': {
        const std::string *text = argument("Variable definitions missing\n");
        if (!text) return cv_exitUsage;
        if (definitions.size() == cv_uMaxDefinitions) {
          std::fputs("vendle: at most five -S definitions can be given\n", io.err);
          return cv_exitUsage;
        }
        // The semicolon closes the last definition of the text: "A=1" becomes "A=1;".
        definitions.push_back(joined(*text, ";"));
        break;
      }
      case 'h':
      case '?': usage(io.out); return cv_exitUsage;
      default: break;
    }
  }

  // Both numbers count the program name, which args does not hold: "-d p.tvs" has k = 1 and two
  // arguments and prints 2 and 3.
  std::fprintf(io.err, "k is %zu %zu (debug %x) \n", k + 1, args.size() + 1, flags);
  std::optional<std::string> input, output;
  if (k < args.size()) input = args[k];
  if (k + 1 < args.size()) output = args[k + 1];
  // Keeps a program source from being overwritten, as when the two names are swapped. The length
  // is compared first, since size() - 4 would wrap round for a shorter name.
  if (output && output->size() >= 4 && output->compare(output->size() - 4, 4, ".tvs") == 0) {
    std::fprintf(io.err, "Encoding over a tvs file %s ?\n", output->c_str());
    return cv_exitUsage;
  }
  std::fprintf(io.err, "encode tvs %s to %s\n", orNull(input), orNull(output));
  if (output) {
    std::error_code error;
    std::filesystem::path directory = std::filesystem::current_path(error);
    if (error) return cv_exitNoDirectory;
    std::fprintf(io.err, "open dvsfile %s/%s\n", directory.c_str(), output->c_str());
  }

  // Both descriptors start on the standard streams; a name from the command line replaces the
  // stream later.
  ZelFileDescPtr inputDesc(zel_createFileDesc(io.in)), outputDesc(zel_createFileDesc(io.out));
  if (reloadDirectory) {
    std::fprintf(io.err, "vendle: -F is not supported: %s\n", reloadRefusal(*reloadDirectory));
    return cv_exitUsage;
  }
  ZelTraceHandlerPtr handler(zel_createTraceHandler(0, 0, static_cast<int>(flags), 0));
  ZelInstructionStreamPtr stream(zel_new_instruction_stream(signature ? signature->c_str() : nullptr, handler.get()));
  if (!inputDesc || !outputDesc || !handler || !stream) {
    std::fputs("Could not allocate handle\n", io.err);
    return cv_exitInputFault;
  }
  std::fprintf(io.err, "STREAM: Alloc'd os, os->start at %p ,%p\n", static_cast<void *>(stream->pOutput),
               static_cast<void *>(stream->pOutput->pStart));
  std::fputs("----ENCODE----\n", io.err);

  if (input && !zel_openFileDesc(inputDesc.get(), input->c_str(), ZEL_FILE_READ)) {
    std::fprintf(io.err, "Could not open file %s\n", input->c_str());
    return cv_exitInputFault;
  }
  ZelStreamPtr buffer(zel_read_buffer(inputDesc.get()));
  if (!buffer) {
    std::fprintf(io.err, "Could not read file %s\n", input ? input->c_str() : "<stdin>");
    return cv_exitInputFault;
  }
  // The handle is a plain pointer that this function does not free, unlike the records owned
  // above.
  zel_encodingHandle *handle = zel_prepareEncoding(stream.get(), ZEL_TVS_VERSION, input ? input->c_str() : nullptr);
  if (!handle) {
    std::fputs("Could not allocate handle\n", io.err);
    return cv_exitInputFault;
  }
  // The last definitions given are encoded first, so that of a name given twice the first
  // given stands.
  for (auto text = definitions.rbegin(); text != definitions.rend(); ++text) encodeDefinitions(*handle, **text);
  const int encoded = zel_encodeBufferIH(handle, buffer.get());
  buffer.reset();
  if (!encoded) {
    std::fprintf(io.err, "%s\nCould not generate dvs, invalid instruction stream\n", zel_lastError());
    return cv_exitInputFault;
  }
  if (flags) std::fprintf(io.err, "ENCODE: %zu bytes\n", stream->pOutput->uSize);

  // The output is opened only once the program encoded, so a failed build leaves no file
  // that looks current.
  const char *outputName = output ? output->c_str() : "<stdout>";
  // Without an output name the open is skipped and the bytes go to io.out.
  if ((output && !zel_openFileDesc(outputDesc.get(), outputName, ZEL_FILE_WRITE)) ||
      !zel_sendStream(stream->pOutput, outputDesc.get())) {
    std::fprintf(io.err, "Could not write file %s\n", outputName);
    // The flag has to be read before the descriptor is deleted, and the removal comes after that.
    // When the flag is not set nothing is removed, and *output is not touched.
    const bool opened = outputDesc->fOwnsFile;
    outputDesc.reset();
    std::error_code ignored;
    if (opened) std::filesystem::remove(*output, ignored);
    return cv_exitInputFault;
  }
  return 0;
}
