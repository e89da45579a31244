/*
 * Turns program text into a flat token stream by means of a stack of frames, one for each file,
 * macro body, loop body or definition value being read. next() reads from the top frame, carries
 * out directives at a line start, pushes a frame for what an include, loop, macro call or
 * reference stands for, and pops it when it runs out. Definitions and macros sit in maps that all
 * frames share, while macro arguments and loop values travel with their frame as bindings.
 * Command-line definitions have to be added before the program is read, and open() must come
 * before next(), which expects a frame on the stack.
 */
#include "grindle/codec/TvsSource.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "grindle/codec/internal/TvsLexer.h"

namespace ZelGrindle {
namespace {

// Only a regular file of bounded size: a device or a pipe would be read for ever.
bool readFromDisk(const std::string &path, std::string &text) {
  std::error_code error;
  // When file_size fails it returns the largest value and sets the error, so a file that vanishes
  // between the two tests is refused too.
  if (!std::filesystem::is_regular_file(path, error) ||
      std::filesystem::file_size(path, error) > TvsSource::cv_uMaxIncludeSize || error)
    return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  // With an empty file this sets the fail bit of the target, not of the input, so asking in.bad()
  // lets an empty file read as empty text.
  all << in.rdbuf();
  text = all.str();
  return !in.bad();
}

bool endsStatement(const TvsToken &token) { return token.kind == TvsToken::tkNewline || token.kind == TvsToken::tkEnd; }

}  // namespace

// An empty std::function tests false, so the default argument selects the disk reader.
TvsSource::TvsSource(FileReader reader) : iv_reader(reader ? std::move(reader) : FileReader(readFromDisk)) {}

// Values are stored unresolved, so a definition may name a later one. For A=1;B=$A the loop reads
// A, skips two tokens to the value, stops at the separator and goes on with B. A repeated name
// keeps its last value, and A= alone stores an empty one.
void TvsSource::addCommandLineDefinitions(const std::string &text) {
  auto origin = std::make_shared<const std::string>("-S");
  std::vector<TvsToken> tokens = lexTvs(text, origin);
  std::size_t at = 0;
  while (tokens[at].kind != TvsToken::tkEnd) {
    if (tokens[at].kind == TvsToken::tkNewline) {
      ++at;
      continue;
    }
    if (tokens[at].kind != TvsToken::tkName || !tokens[at + 1].isPunct('='))
      throw TvsError(tokens[at].where, "a definition NAME=value expected");
    const std::string name = tokens[at].text;
    std::vector<TvsToken> value;
    for (at += 2; !endsStatement(tokens[at]); ++at) value.push_back(tokens[at]);
    iv_defines[name] = std::move(value);
    iv_fromCommandLine[name] = true;
  }
}

void TvsSource::open(const std::string &text, const std::string &fileName) { pushFile(text, fileName); }

// The frame gets no bindings, so a file included from within a macro or loop sees the definitions
// but not the arguments or loop values around it.
void TvsSource::pushFile(const std::string &text, const std::string &fileName) {
  Frame frame;
  frame.tokens = std::make_shared<const std::vector<TvsToken>>(lexTvs(text, std::make_shared<const std::string>(fileName)));
  frame.fFile = true;
  frame.directory = std::filesystem::path(fileName).parent_path().string();
  iv_frames.push_back(std::move(frame));
}

// Works on a copy because all expansions of a macro share its tokens. A token that already has an
// expansion place, such as an argument passed on from another macro, keeps it.
TvsToken TvsSource::stamped(const TvsToken &token, const Frame &frame) const {
  TvsToken copy = token;
  if (frame.expandedAt && !copy.where.expandedAt) copy.where.expandedAt = frame.expandedAt;
  return copy;
}

// File frames add nothing, but the frames below them still count, so an include inside a macro
// does not start the depth afresh.
unsigned TvsSource::macroDepth() const {
  unsigned depth = 0;
  for (const Frame &frame : iv_frames) depth += frame.fFile ? 0 : 1;
  return depth;
}

// Each round fetches the top frame again, because a push may have moved the frames and a pop
// removed one. iv_fLineStart belongs to the reader, not to a frame: directives, references and
// macro calls leave it as it was, so the first token of an expansion still counts as the start of
// the line.
TvsToken TvsSource::next() {
  while (true) {
    Frame &frame = iv_frames.back();
    if (frame.at >= frame.tokens->size()) {
      // A loop frame is rewound for its next value before it is given up. With the values 1, 2 the
      // index goes from 0 to 1 for the second round, then to 2, where binding fails and the frame
      // is popped.
      if (frame.loopValues && (++frame.loopIndex, bindLoopValue(frame))) continue;
      iv_frames.pop_back();
      continue;
    }
    const TvsToken &raw = (*frame.tokens)[frame.at];
    if (raw.kind == TvsToken::tkEnd) {
      // The end token of the outermost frame is returned without stepping over it, so further
      // calls return it again.
      if (iv_frames.size() == 1) return raw;
      // An included file ends its last statement, with or without a final line end.
      TvsToken end = raw;
      end.kind = TvsToken::tkNewline;
      // raw points into the tokens of this frame, so the copy has to be taken before the pop.
      iv_frames.pop_back();
      iv_fLineStart = true;
      return end;
    }
    ++frame.at;
    TvsToken token = stamped(raw, frame);
    // A directive elsewhere in a line is handed out as a plain token, and .signature is left to
    // the caller.
    if (iv_fLineStart && token.kind == TvsToken::tkDirective && token.text != "signature") {
      directive(token);
      continue;
    }
    if (token.kind == TvsToken::tkReference) {
      if (macroDepth() >= cv_uMaxExpansionDepth) throw TvsError(token.where, "macros and definitions nest too deep");
      Frame value;
      // The value comes back through a frame of its own and passes the same tests as written
      // tokens, so a value starting a line with a name and "(" is a macro call.
      value.tokens = std::make_shared<const std::vector<TvsToken>>(resolve(token, frame.bindings.get(), 0));
      value.expandedAt = frame.expandedAt;
      iv_frames.push_back(std::move(value));
      continue;
    }
    if (token.kind == TvsToken::tkString) substituteText(token, frame.bindings.get());
    // The look ahead stays within this frame and needs the size test, since a value frame may end
    // right after the name.
    if (iv_fLineStart && token.kind == TvsToken::tkName && frame.at < frame.tokens->size() &&
        (*frame.tokens)[frame.at].isPunct('(')) {
      auto macro = iv_macros.find(token.text);
      if (macro == iv_macros.end()) throw TvsError(token.where, "'" + token.text + "' is no macro");
      expandMacro(token, macro->second);
      continue;
    }
    iv_fLineStart = token.kind == TvsToken::tkNewline;
    return token;
  }
}

// Returns the tokens with references unresolved. A line end is consumed, but the end token stays
// for next() to find.
std::vector<TvsToken> TvsSource::restOfLine() {
  Frame &frame = iv_frames.back();
  std::vector<TvsToken> tokens;
  while (!endsStatement((*frame.tokens)[frame.at])) tokens.push_back(stamped((*frame.tokens)[frame.at++], frame));
  if ((*frame.tokens)[frame.at].kind == TvsToken::tkNewline) ++frame.at;
  return tokens;
}

// A closing directive arrives here only when no block has claimed it, as readBlock consumes the
// closer of its own block.
void TvsSource::directive(const TvsToken &token) {
  if (token.text == "include") return include(token);
  if (token.text == "define") return readDefine(token, false);
  if (token.text == "macro") return readMacro(token);
  if (token.text == "for") return readLoop(token);
  if (token.text == "endmacro") throw TvsError(token.where, "'.endmacro' without '.macro'");
  if (token.text == "endfor") throw TvsError(token.where, "'.endfor' without '.for'");
  throw TvsError(token.where, "unknown directive '." + token.text + "'");
}

void TvsSource::readDefine(const TvsToken &token, bool fromCommandLine) {
  std::vector<TvsToken> line = restOfLine();
  if (line.empty() || line[0].kind != TvsToken::tkName) throw TvsError(token.where, "'.define' needs a name");
  const std::string name = line[0].text;
  // Comes before the duplicate test, which would otherwise reject the name because the command
  // line has already entered it.
  if (!fromCommandLine && iv_fromCommandLine.count(name)) return;
  if (iv_defines.count(name)) throw TvsError(line[0].where, "'" + name + "' is already defined");
  iv_defines[name] = std::vector<TvsToken>(line.begin() + 1, line.end());
}

void TvsSource::readMacro(const TvsToken &token) {
  std::vector<TvsToken> head = restOfLine();
  if (head.empty() || head[0].kind != TvsToken::tkName) throw TvsError(token.where, "'.macro' needs a name");
  const std::string name = head[0].text;
  if (iv_macros.count(name)) throw TvsError(head[0].where, "macro '" + name + "' is already defined");
  Macro macro;
  std::size_t at = 1;
  if (head.size() < 3 || !head[1].isPunct('(') || !head.back().isPunct(')'))
    throw TvsError(head[0].where, "'.macro " + name + "' needs a parameter list in parentheses");
  // For M(a, b) the head has 6 tokens: at 2 takes a, at 3 checks the comma, at 4 takes b, and the
  // closing parenthesis at 5 ends the loop. M() has 3 tokens and never enters it.
  for (at = 2; at + 1 < head.size(); ++at) {
    if (head[at].kind != TvsToken::tkName) throw TvsError(head[at].where, "parameter name expected");
    macro.params.push_back(head[at].text);
    ++at;
    if (at + 1 < head.size() && !head[at].isPunct(',')) throw TvsError(head[at].where, "',' expected");
  }
  // The body is kept raw, so its references, loops and calls are carried out anew at each
  // expansion with that call's arguments.
  macro.body = std::make_shared<const std::vector<TvsToken>>(readBlock(token, "endmacro", false));
  iv_macros.emplace(name, std::move(macro));
}

// Copies raw tokens of the top frame. Only directives named like the opener change the depth, so a
// .for in a macro body is copied together with its .endfor.
std::vector<TvsToken> TvsSource::readBlock(const TvsToken &opener, const char *closer, bool nested) {
  Frame &frame = iv_frames.back();
  std::vector<TvsToken> body;
  bool lineStart = true;
  unsigned depth = 0;
  while (true) {
    const TvsToken &raw = (*frame.tokens)[frame.at];
    if (raw.kind == TvsToken::tkEnd)
      throw TvsError(opener.where, "'." + opener.text + "' has no '." + closer + "'");
    ++frame.at;
    if (lineStart && raw.kind == TvsToken::tkDirective) {
      if (raw.text == closer) {
        // With one loop inside another, the first .endfor lowers the depth from 1 to 0 and is
        // copied, and the second finds 0 and ends the block.
        if (depth == 0) break;
        --depth;
      } else if (raw.text == opener.text) {
        if (!nested) throw TvsError(raw.where, "a macro cannot define another macro");
        ++depth;
      }
    }
    body.push_back(raw);
    lineStart = raw.kind == TvsToken::tkNewline;
  }
  // This line end is only looked at and stays in the frame, to be read after the block.
  if (!endsStatement((*frame.tokens)[frame.at])) throw TvsError((*frame.tokens)[frame.at].where, "line end expected");
  // The added line end closes the last statement, so that a following round or the text after the
  // block begins at a line start.
  TvsToken end;
  end.kind = TvsToken::tkNewline;
  end.where = opener.where;
  body.push_back(end);
  return body;
}

// Commas in inner brackets stay with their part, so 1, (2, 3) gives two parts. No tokens give no
// parts, which makes M() a call without arguments, while a lone comma gives two empty parts.
std::vector<std::vector<TvsToken>> TvsSource::splitAtCommas(std::vector<TvsToken> tokens) {
  std::vector<std::vector<TvsToken>> parts(1);
  unsigned depth = 0;
  for (TvsToken &token : tokens) {
    if (depth == 0 && token.isPunct(',')) {
      parts.emplace_back();
      continue;
    }
    if (token.isPunct('(') || token.isPunct('[')) ++depth;
    if ((token.isPunct(')') || token.isPunct(']')) && depth > 0) --depth;
    parts.back().push_back(std::move(token));
  }
  if (parts.size() == 1 && parts[0].empty()) parts.clear();
  return parts;
}

// References are resolved before the split, so $LIST standing for 1, 2 gives two rounds. The
// values are fixed here, and a later change of bindings does not touch them.
void TvsSource::readLoop(const TvsToken &token) {
  std::vector<TvsToken> head = restOfLine();
  if (head.size() < 4 || head[0].kind != TvsToken::tkName || !head[1].is(TvsToken::tkName, "in") ||
      !head[2].isPunct('(') || !head.back().isPunct(')'))
    throw TvsError(token.where, "'.for' needs NAME in (value, ...)");
  const Frame &frame = iv_frames.back();
  std::vector<TvsToken> listed;
  for (std::size_t i = 3; i + 1 < head.size(); ++i) {
    if (head[i].kind == TvsToken::tkReference) {
      std::vector<TvsToken> value = resolve(head[i], frame.bindings.get(), 0);
      listed.insert(listed.end(), value.begin(), value.end());
      continue;
    }
    if (head[i].kind == TvsToken::tkString) substituteText(head[i], frame.bindings.get());
    listed.push_back(std::move(head[i]));
  }
  Frame loop;
  loop.loopName = head[0].text;
  loop.loopValues = std::make_shared<const std::vector<std::vector<TvsToken>>>(splitAtCommas(std::move(listed)));
  loop.outerBindings = frame.bindings;
  loop.expandedAt = std::make_shared<const TvsPosition>(token.where);
  loop.tokens = std::make_shared<const std::vector<TvsToken>>(readBlock(token, "endfor", true));
  if (macroDepth() >= cv_uMaxExpansionDepth) throw TvsError(token.where, "macros and loops nest too deep");
  // With no values nothing is pushed, and the body is skipped because readBlock has consumed it
  // already.
  if (bindLoopValue(loop)) iv_frames.push_back(std::move(loop));
}

// Builds a new map from the outer bindings for each round, in which the loop's name hides an outer
// one of the same name, and sets the frame back to the start of the body.
bool TvsSource::bindLoopValue(Frame &loop) {
  if (loop.loopIndex >= loop.loopValues->size()) return false;
  auto bindings = loop.outerBindings ? std::make_shared<Bindings>(*loop.outerBindings) : std::make_shared<Bindings>();
  (*bindings)[loop.loopName] = (*loop.loopValues)[loop.loopIndex];
  loop.bindings = std::move(bindings);
  loop.at = 0;
  return true;
}

void TvsSource::include(const TvsToken &token) {
  std::vector<TvsToken> line = restOfLine();
  if (line.size() != 1 || line[0].kind != TvsToken::tkString)
    throw TvsError(token.where, "'.include' needs one file name in quotes");
  unsigned depth = 0;
  std::filesystem::path path(line[0].text);
  std::string directory;
  // The innermost file gives the directory, even with macro or loop frames above it. The depth
  // includes the program's own file.
  for (const Frame &frame : iv_frames)
    if (frame.fFile) ++depth, directory = frame.directory;
  if (path.is_relative() && !directory.empty()) path = std::filesystem::path(directory) / path;
  // Makes spellings comparable: ../b named in sub/a becomes sub/../b and then b.
  const std::string name = path.lexically_normal().string();
  // Only files still open on the stack are compared, so a file may be included again once it has
  // been read to its end.
  for (const Frame &frame : iv_frames)
    if (frame.fFile && !frame.tokens->empty() && frame.tokens->back().where.file &&
        std::filesystem::path(*frame.tokens->back().where.file).lexically_normal().string() == name)
      throw TvsError(line[0].where, "'" + name + "' includes itself");
  if (depth >= cv_uMaxIncludeDepth) throw TvsError(line[0].where, "includes nest too deep");
  std::string text;
  if (!iv_reader(name, text))
    throw TvsError(line[0].where, "cannot read include file '" + name + "' (a regular file of at most " +
                                      std::to_string(cv_uMaxIncludeSize) + " bytes)");
  pushFile(text, name);
}

void TvsSource::expandMacro(const TvsToken &name, const Macro &macro) {
  if (macroDepth() >= cv_uMaxExpansionDepth) throw TvsError(name.where, "macros and definitions nest too deep");
  Frame &frame = iv_frames.back();
  ++frame.at;  // the "("
  // Starts empty, so the body sees its own parameters and the definitions, but not the bindings of
  // the calling macro.
  auto bindings = std::make_shared<Bindings>();
  std::vector<TvsToken> listed;
  unsigned depth = 0;
  while (true) {
    const TvsToken &raw = (*frame.tokens)[frame.at];
    if (endsStatement(raw)) throw TvsError(name.where, "call of '" + name.text + "' has no ')'");
    ++frame.at;
    TvsToken token = stamped(raw, frame);
    // In M((1, 2), 3) the first ")" lowers the depth from 1 to 0 and is kept, and the second one
    // closes the call.
    if (depth == 0 && token.isPunct(')')) break;
    if (token.isPunct('(') || token.isPunct('[')) ++depth;
    if (token.isPunct(')') || token.isPunct(']')) --depth;
    if (token.kind == TvsToken::tkReference) {
      // Resolved with the caller's bindings and before the split, so one reference may supply
      // several arguments.
      std::vector<TvsToken> value = resolve(token, frame.bindings.get(), 0);
      listed.insert(listed.end(), value.begin(), value.end());
      continue;
    }
    if (token.kind == TvsToken::tkString) substituteText(token, frame.bindings.get());
    listed.push_back(std::move(token));
  }
  std::vector<std::vector<TvsToken>> args = splitAtCommas(std::move(listed));
  if (args.size() != macro.params.size())
    throw TvsError(name.where, "macro '" + name.text + "' takes " + std::to_string(macro.params.size()) +
                                   " arguments, not " + std::to_string(args.size()));
  for (std::size_t i = 0; i < args.size(); ++i) (*bindings)[macro.params[i]] = std::move(args[i]);
  Frame expansion;
  expansion.tokens = macro.body;
  expansion.bindings = std::move(bindings);
  // The name may itself carry an expansion place, so nested calls form a chain of positions.
  expansion.expandedAt = std::make_shared<const TvsPosition>(name.where);
  iv_frames.push_back(std::move(expansion));
}

// Bindings win over definitions and are returned as they are, having been resolved when the call
// or loop was read. References inside a definition see definitions only. A definition that names
// itself ends at the depth bound instead of recursing for ever.
std::vector<TvsToken> TvsSource::resolve(const TvsToken &reference, const Bindings *bindings, unsigned depth) const {
  if (depth >= cv_uMaxExpansionDepth) throw TvsError(reference.where, "definitions nest too deep");
  if (bindings) {
    auto bound = bindings->find(reference.text);
    if (bound != bindings->end()) return bound->second;
  }
  auto defined = iv_defines.find(reference.text);
  if (defined == iv_defines.end()) throw TvsError(reference.where, "'$" + reference.text + "' is not defined");
  std::vector<TvsToken> value;
  for (TvsToken token : defined->second) {
    // Errors in the value then point at its use, not at its definition.
    token.where = reference.where;
    if (token.kind == TvsToken::tkReference) {
      std::vector<TvsToken> inner = resolve(token, nullptr, depth + 1);
      value.insert(value.end(), inner.begin(), inner.end());
    } else {
      if (token.kind == TvsToken::tkString) substituteText(token, nullptr, depth + 1);
      value.push_back(std::move(token));
    }
    // Tested after each token, so growth stops early: sixteen levels of doubling one token give
    // 65536 and pass, a seventeenth throws.
    if (value.size() > cv_uMaxExpansionTokens)
      throw TvsError(reference.where, "'$" + reference.text + "' expands to more than " +
                                          std::to_string(cv_uMaxExpansionTokens) + " tokens");
  }
  return value;
}

void TvsSource::substituteText(TvsToken &string, const Bindings *bindings, unsigned depth) const {
  // Goes from the last to the first so that earlier offsets stay right. In "ab" with references at
  // 1 and 2, filling 1 first would shift the place of the second.
  for (auto it = string.substitutions.rbegin(); it != string.substitutions.rend(); ++it) {
    TvsToken reference;
    reference.kind = TvsToken::tkReference;
    reference.text = it->second;
    reference.where = string.where;
    std::vector<TvsToken> value = resolve(reference, bindings, depth);
    if (value.size() != 1 || (value[0].kind != TvsToken::tkString && value[0].kind != TvsToken::tkNumber &&
                              value[0].kind != TvsToken::tkName))
      throw TvsError(string.where, "'${" + it->second + "}' must stand for one string, number or name");
    if (string.text.size() + value[0].text.size() > cv_uMaxStringLength)
      throw TvsError(string.where, "the string expands to more than " + std::to_string(cv_uMaxStringLength) + " bytes");
    string.text.insert(it->first, value[0].text);
  }
  string.substitutions.clear();
}

}  // namespace ZelGrindle
