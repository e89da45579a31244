/*
 * Runs tvs source texts through the encoder and checks either the program that comes back or the
 * error that stops it. encodeAndPrint encodes a text, decodes the resulting vector and prints it
 * tersely, so macros, definitions, loops and includes are judged by the plain instructions they
 * leave behind. errorOf wraps the same path and turns a thrown TvsError into its message. Includes
 * are served from an in-memory Files map, and the main text is named "dir/main.tvs", so relative
 * include names resolve under "dir/".
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>

#include "grindle/codec/TvsCodec.h"
#include "grindle/codec/TvsDecoder.h"
#include "grindle/codec/TvsPrinter.h"

namespace ZelGrindle {
namespace {

// Files for includes, by path.
struct Files {
  // The key is the path after it has been joined to the including file's directory: "family.tvi"
  // included from "dir/main.tvs" is looked up as "dir/family.tvi".
  std::map<std::string, std::string> texts;
  // The returned function holds a pointer to this object, so the Files must outlive the encoding
  // that uses it. A path that is not in the map returns false and leaves the text untouched, which
  // the encoder reports as an unreadable include.
  TvsSource::FileReader reader() const {
    return [this](const std::string &path, std::string &text) {
      auto found = texts.find(path);
      if (found == texts.end()) return false;
      text = found->second;
      return true;
    };
  }
};

// The result is the program as printed from the encoded bytes, so a comparison covers encoder,
// decoder and printer together. Faults in the source leave as a TvsError, which this function does
// not catch; errorOf exists for those.
std::string encodeAndPrint(const std::string &text, const Files &files = {}, std::vector<std::string> definitions = {}) {
  TvsEncodeRequest request;
  request.text = text;
  request.fileName = "dir/main.tvs";
  request.reader = files.reader();
  request.definitions = std::move(definitions);
  std::vector<unsigned char> vector = encodeTvs(request);
  TvsPrintOptions terse;
  terse.fTerse = true;
  std::ostringstream out;
  // The decoder is given a pointer and a size, so the vector is kept in a local variable that
  // lives until the printing is done.
  printTvs(TvsDecoder(vector.data(), vector.size()).decode(), out, terse);
  return out.str();
}

// Only TvsError is turned into text; another exception type would fail the test by itself. When
// encoding succeeds the result is "no error", which contains none of the expected messages, so a
// missing fault shows up as a mismatch.
std::string errorOf(const std::string &text, const Files &files = {}, std::vector<std::string> definitions = {}) {
  try {
    encodeAndPrint(text, files, std::move(definitions));
  } catch (const TvsError &error) {
    return error.what();
  }
  return "no error";
}

// A family written once as a macro, with parameters in operands and inside strings, a
// definition, an include relative to the including file and a nested call.
TEST(TvsSource, MacrosDefinitionsAndIncludesExpand) {
  Files files;
  files.texts["dir/family.tvi"] =
      ".macro member(res, rank)\n"
      "  CreateTrigger trigger-id=\"${res}.up\" trigger-description=$DESCRIPTION\n"
      "  CreateCorrelation trigger-id=\"${res}.up\" correlation-id=\"c${rank}\" statemodel=NUMERIC evaluationrank=$rank\n"
      ".endmacro\n"
      ".macro pair(a, b)\n"
      "  member($a, 1); member($b, 2)\n"
      ".endmacro";  // no line end at the end of the file
  // This include is a single instruction without a line end, placed between two lines of the
  // procedure. It checks that the last token of an included file does not run into the "end" that
  // follows the include line.
  files.texts["dir/last.tvi"] = "Evaluate";
  // DESCRIPTION is defined after the include whose macro uses it, yet before the macro is called,
  // so the name has to be looked up at the call. The escaped quotes around the word member must
  // stay part of the string and not become a macro call.
  const std::string text =
      ".include \"family.tvi\"\n"
      ".define DESCRIPTION \"a \\\"member\\\"\"\n"
      "procedure MAIN\n"
      "  pair(\"web\", db)\n"
      ".include \"last.tvi\"\n"
      "end\n";
  // In the call pair("web", db) the first argument is a string and the second a bare name; both
  // serve inside "${res}.up" and give "web.up" and "db.up". The two member calls share a line,
  // parted by a semicolon, and pass ranks 1 and 2 on to correlation-id and evaluationrank.
  EXPECT_EQ(encodeAndPrint(text, files),
            "procedure MAIN\n"
            "  CreateTrigger trigger-id=\"web.up\" trigger-description=\"a \\\"member\\\"\"\n"
            "  CreateCorrelation trigger-id=\"web.up\" correlation-id=\"c1\" statemodel=NUMERIC evaluationrank=1\n"
            "  CreateTrigger trigger-id=\"db.up\" trigger-description=\"a \\\"member\\\"\"\n"
            "  CreateCorrelation trigger-id=\"db.up\" correlation-id=\"c2\" statemodel=NUMERIC evaluationrank=2\n"
            "  Evaluate\n"
            "end\n\n");
}

// A loop repeats its lines once per value, nested loops and macro calls included; inside a
// macro a loop sees the macro's parameters.
TEST(TvsSource, LoopsRepeatTheirLinesPerValue) {
  // The inner loop runs to its end before the CreateResource line of the same outer value, so "a"
  // yields x.a1, x.a2 and then resource "a". The loop over an empty list must drop its Evaluate
  // altogether.
  const std::string text =
      ".macro rules(prefix)\n"
      "  .for res in (\"a\", \"b\")\n"
      "    .for n in (1, 2)\n"
      "      RecordHistory history-message=\"${prefix}${res}${n}\"\n"
      "    .endfor\n"
      "    CreateResource resource-id=$res\n"
      "  .endfor\n"
      ".endmacro\n"
      "procedure MAIN\n"
      "  rules(\"x.\")\n"
      "  .for none in ()\n"
      "    Evaluate\n"
      "  .endfor\n"
      "end\n";
  EXPECT_EQ(encodeAndPrint(text),
            "procedure MAIN\n"
            "  RecordHistory history-message=\"x.a1\"\n"
            "  RecordHistory history-message=\"x.a2\"\n"
            "  CreateResource resource-id=\"a\"\n"
            "  RecordHistory history-message=\"x.b1\"\n"
            "  RecordHistory history-message=\"x.b2\"\n"
            "  CreateResource resource-id=\"b\"\n"
            "end\n\n");
}

// Command-line definitions come first and are not replaced by the program's own, which act
// as defaults; escapes and "\$" keep their characters.
TEST(TvsSource, CommandLineDefinitionsWinOverProgramDefaults) {
  // After C++ escaping, the text holds \$RANK, which must stay a literal dollar sign and name,
  // next to ${RANK}, which is replaced. The \x41 must become the letter A.
  const std::string text =
      ".define NAME \"default\"\n"
      ".define RANK 3\n"
      "procedure MAIN\n"
      "  RecordHistory history-message=\"${NAME} \\$RANK=${RANK}\\n\\x41\"\n"
      "end\n";
  EXPECT_NE(encodeAndPrint(text).find("history-message=\"default \\$RANK=3\\nA\""), std::string::npos);
  // One definitions string carries two definitions separated by semicolons. Both replace the
  // program's values: NAME "default" becomes "cli" and RANK 3 becomes 7.
  EXPECT_NE(encodeAndPrint(text, {}, {"NAME=\"cli\";RANK=7;"}).find("history-message=\"cli \\$RANK=7\\nA\""),
            std::string::npos);
}

// Every fault names file, line and column, and for text made by a macro the call.
TEST(TvsSource, ErrorsNameFileLineAndColumn) {
  Files files;
  files.texts["dir/bad.tvi"] = "procedure MAIN\n  Evaluate x=1\nend\n";
  // The file includes itself, so the fault is found while reading loop.tvi and is placed there, at
  // column 10 where the quoted name starts, not in the main file.
  files.texts["dir/loop.tvi"] = ".include \"loop.tvi\"\n";
  // Columns count from 1 and point at the offending token. In "  CreateResource resource-id=5" the
  // value stands at column 30; when the operand is missing altogether, the place is the line end
  // at column 17. For text made by a macro, the place is that of the argument, followed by that of
  // the call.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"procedure MAIN\n  Evaluat\nend\n", "dir/main.tvs:2:3: unknown instruction 'Evaluat'"},
      {"procedure MAIN\n  CreateResource\nend\n", "dir/main.tvs:2:17: CreateResource needs operand 'resource-id'"},
      {"procedure MAIN\n  CreateResource resource-id=5\nend\n",
       "dir/main.tvs:2:30: operand 'resource-id' must be a string in quotes or null"},
      {"procedure MAIN\n  CreateResource resource-id=null\nend\n",
       "dir/main.tvs:2:30: operand 'resource-id' may not be null"},
      {"procedure MAIN\n  ApplyConfiguration apply-action=3\nend\n",
       "dir/main.tvs:2:35: the value of operand 'apply-action' is not allowed"},
      {"procedure MAIN\n  UpdateConfiguration update-mode=FULL config-source-id=\"s\"\nend\n",
       "dir/main.tvs:2:35: 'FULL' is no keyword of operand 'update-mode' (PARTIAL, COMPLETE)"},
      {"procedure MAIN\n  FilterByResourceName resource-id-filter=[\"(\"]\nend\n",
       "dir/main.tvs:2:44: an element of operand 'resource-id-filter' is no valid extended regular expression"},
      {"procedure MAIN\n  RecordHistory history-message=\"abc\nend\n", "dir/main.tvs:2:33: unterminated string"},
      {"procedure MAIN\n  Evaluate\n", "dir/main.tvs:1:1: 'end' missing for the block that starts here"},
      {"procedure MAIN\n  RecordHistory history-message=$UNDEFINED\nend\n",
       "dir/main.tvs:2:33: '$UNDEFINED' is not defined"},
      {".include \"bad.tvi\"\n", "dir/bad.tvi:2:12: Evaluate has no operand 'x'"},
      {".include \"loop.tvi\"\n", "dir/loop.tvi:1:10: 'dir/loop.tvi' includes itself"},
      {".include \"none.tvi\"\n", "dir/main.tvs:1:10: cannot read include file 'dir/none.tvi'"},
      {".macro m(a)\n  CreateResource resource-id=$a\n.endmacro\nprocedure MAIN\n  m(7)\nend\n",
       "dir/main.tvs:5:5 (in macro called at dir/main.tvs:5:3): operand 'resource-id' must be a string in quotes or null"},
      {".macro m(a)\n  Evaluate\n.endmacro\nprocedure MAIN\n  m()\nend\n",
       "dir/main.tvs:5:3: macro 'm' takes 1 arguments, not 0"},
      {".macro m()\n  m()\n.endmacro\nprocedure MAIN\n  m()\nend\n",
       "): macros and definitions nest too deep"},
      {"procedure MAIN\n.for x in (1)\n  Evaluate\nend\n", "dir/main.tvs:2:1: '.for' has no '.endfor'"},
      {"procedure MAIN\n.endfor\nend\n", "dir/main.tvs:2:1: '.endfor' without '.for'"},
      {"procedure MAIN\n.for x (1)\n.endfor\nend\n", "dir/main.tvs:2:1: '.for' needs NAME in (value, ...)"},
      {"procedure MAIN\nend\nprocedure SECOND\nend\n", "dir/main.tvs:3:1: a program has one procedure at its top level"},
      {"table id=1 scope=2 fixed=[(0x11, null)]\n  row [5]\nend\n",
       "dir/main.tvs:2:8: a cell of a string column must be a string in quotes or null"},
  };
  // The expected text need only occur somewhere in the message, which allows a case to give just
  // its tail, as the one for endless macro recursion does.
  for (const auto &c : cases) EXPECT_NE(errorOf(c.text, files).find(c.error), std::string::npos) << errorOf(c.text, files);
  // Faults in definitions handed over with the request are placed in a file called "-S", with
  // their own line and column count.
  EXPECT_EQ(errorOf("procedure MAIN\nend\n", {}, {"BAD"}), "-S:1:1: a definition NAME=value expected");
}

// Expansions and nesting that would exhaust the stack or the memory end in an error at the
// place that passes the bound.
TEST(TvsSource, ExpansionsAndNestingAreBounded) {
  const std::string use = "procedure MAIN\n  RecordHistory history-message=$A\nend\n";
  // Builds a chain in which each definition uses the one before it twice, so the size doubles per
  // level. The form must take three integers: the new level and twice the previous one. Starting
  // from the two bytes "ab", level 15 has 65536 bytes and level 16 has 131072, so 40 levels pass
  // the bound long before the end; the two tokens of "1 2" grow alike.
  auto doubling = [](const std::string &first, const char *form, int levels) {
    std::string text = ".define D0 " + first + "\n";
    for (int i = 1; i <= levels; ++i) {
      char line[64];
      std::snprintf(line, sizeof line, form, i, i - 1, i - 1);
      text += line;
    }
    return text + "procedure MAIN\n  RecordHistory history-message=$D" + std::to_string(levels) + "\nend\n";
  };
  // All openings come before all closings, so the depth reached equals the count given. The first
  // bracket in the case below is at column 43, which puts the 65th, the first beyond the bound of
  // 64, at column 107.
  auto nested = [](const std::string &open, const std::string &close, int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += open;
    for (int i = 0; i < depth; ++i) text += close;
    return text;
  };
  std::string procedures = "procedure MAIN\n";
  for (int i = 0; i < 70; ++i) procedures += "AddGlobalProcedure procedure-id=\"g" + std::to_string(i) + "\" evaluationrank=0\n";
  // One "end" more than there are embedded procedures, because MAIN needs its own. The text is
  // balanced, which leaves the depth as its only fault.
  for (int i = 0; i <= 70; ++i) procedures += "end\n";
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {".define A \"${A}${A}\"\n" + use, "dir/main.tvs:3:33: definitions nest too deep"},
      {".define A \"x${B}\"\n.define B \"y${A}\"\n" + use, "definitions nest too deep"},
      {".define A $B\n.define B $A\n" + use, "definitions nest too deep"},
      {doubling("\"ab\"", ".define D%d \"${D%d}${D%d}\"\n", 40), "the string expands to more than 65536 bytes"},
      {doubling("1 2", ".define D%d $D%d $D%d\n", 20), "expands to more than 65536 tokens"},
      {"procedure MAIN\n  FilterByResourceName resource-id-filter=" + nested("[", "]", 30000) + "\nend\n",
       "dir/main.tvs:2:107: brackets nest deeper than 64"},
      {procedures, "embedded procedures nest deeper than 64"},
  };
  for (const auto &c : cases) EXPECT_NE(errorOf(c.text).find(c.error), std::string::npos) << errorOf(c.text);
}

}  // namespace
}  // namespace ZelGrindle
