#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "grindle/codec/TvsToken.h"

namespace ZelGrindle {

// The token stream of a program after its directives: ".include" reads another file (its name
// relative to the including file), ".define NAME tokens..." gives a name to the rest of its
// line, ".macro NAME(param, ...)" up to ".endmacro" defines a template that a statement
// "NAME(arg, ...)" expands, ".for NAME in (value, ...)" up to ".endfor" repeats its lines once
// per value. "$NAME" stands for a parameter of the macro being expanded, the value of a loop
// or a definition; "${NAME}" inside a string for its text. Definitions given by the command
// line come first and are not replaced by the program's own.
//
// Bounds, each an error at the place of the program that passes it: includes nest at most
// cv_uMaxIncludeDepth deep and read only regular files of at most cv_uMaxIncludeSize bytes;
// macros, loops and definitions (also within strings) nest at most cv_uMaxExpansionDepth
// deep; one reference expands to at most cv_uMaxExpansionTokens tokens, and a string with
// its substitutions to at most cv_uMaxStringLength bytes.
class TvsSource {
 public:
  using FileReader = std::function<bool(const std::string &path, std::string &text)>;

  static constexpr unsigned cv_uMaxIncludeDepth = 32;
  static constexpr unsigned cv_uMaxExpansionDepth = 64;
  static constexpr std::size_t cv_uMaxIncludeSize = 16 << 20;
  static constexpr std::size_t cv_uMaxExpansionTokens = 1 << 16;
  static constexpr std::size_t cv_uMaxStringLength = 1 << 16;

  // Reads files from disk unless another reader is given.
  explicit TvsSource(FileReader reader = {});

  // One "-S" text: definitions "NAME=tokens", separated by ";" or line ends.
  void addCommandLineDefinitions(const std::string &text);
  // Starts reading the program text; `fileName` names it in errors and anchors includes.
  void open(const std::string &text, const std::string &fileName);

  // The next token with every directive, reference and macro call carried out.
  TvsToken next();

 private:
  struct Macro {
    std::vector<std::string> params;
    std::shared_ptr<const std::vector<TvsToken>> body;
  };
  using Bindings = std::map<std::string, std::vector<TvsToken>>;
  struct Frame {
    std::shared_ptr<const std::vector<TvsToken>> tokens;
    std::size_t at = 0;
    bool fFile = false;
    std::string directory;  // files: where their includes are looked up
    std::shared_ptr<const Bindings> bindings;
    std::shared_ptr<const TvsPosition> expandedAt;
    // Loops: the loop's name, its values and the one being read, and the bindings around it.
    std::string loopName;
    std::shared_ptr<const std::vector<std::vector<TvsToken>>> loopValues;
    std::size_t loopIndex = 0;
    std::shared_ptr<const Bindings> outerBindings;
  };

  void pushFile(const std::string &text, const std::string &fileName);
  TvsToken stamped(const TvsToken &token, const Frame &frame) const;
  void directive(const TvsToken &token);
  void readDefine(const TvsToken &token, bool fromCommandLine);
  void readMacro(const TvsToken &token);
  void readLoop(const TvsToken &token);
  // The lines of a block up to its closing directive, which is consumed with its line; blocks
  // of the same kind may nest when `nested` is set.
  std::vector<TvsToken> readBlock(const TvsToken &opener, const char *closer, bool nested);
  // Binds the loop's current value; false when no value is left.
  static bool bindLoopValue(Frame &loop);
  // Splits tokens at the commas outside brackets.
  static std::vector<std::vector<TvsToken>> splitAtCommas(std::vector<TvsToken> tokens);
  void include(const TvsToken &token);
  void expandMacro(const TvsToken &name, const Macro &macro);
  // The tokens a reference stands for, themselves resolved.
  std::vector<TvsToken> resolve(const TvsToken &reference, const Bindings *bindings, unsigned depth) const;
  // Puts the texts of the string's "${NAME}" in, `depth` definitions deep.
  void substituteText(TvsToken &string, const Bindings *bindings, unsigned depth = 0) const;
  std::vector<TvsToken> restOfLine();
  unsigned macroDepth() const;

  FileReader iv_reader;
  std::vector<Frame> iv_frames;
  std::map<std::string, std::vector<TvsToken>> iv_defines;
  std::map<std::string, bool> iv_fromCommandLine;
  std::map<std::string, Macro> iv_macros;
  bool iv_fLineStart = true;
};

}  // namespace ZelGrindle
