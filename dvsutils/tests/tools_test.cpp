/*
 * Runs the encoder and the decoder in-process and compares their exit values, messages and files.
 * Each test works in a directory of its own, writes small programs there and passes their paths as
 * arguments. The central test is the round trip: text is encoded, decoded as source and encoded
 * again, and must give the same bytes. The others cover options, usage and faults of input,
 * encoding and output.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dvsutils/Plimsy.h"
#include "dvsutils/Vendle.h"

namespace {

namespace fs = std::filesystem;

struct ToolRun {
  int exitValue;
  std::string out, err;
};

class ToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory carries the test's name, so the tests do not share files; what an earlier,
    // broken-off run left there is removed first.
    dir = fs::path(::testing::TempDir()) / ("dvsutils_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string path(const std::string &name) const { return (dir / name).string(); }
  void write(const std::string &name, const std::string &content) const {
    // The temporary stream is closed at the end of the statement, so the content is in the file
    // before a tool opens it.
    std::ofstream(path(name), std::ios::binary) << content;
  }
  std::string read(const std::string &name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Runs a tool in-process on memory streams.
  static ToolRun run(int (*tool)(const std::vector<std::string> &, ToolStreams), const std::vector<std::string> &args,
                     const std::string &input) {
    // fmemopen takes a writable buffer, hence the copy of the input.
    std::string in = input;
    char *out = nullptr, *err = nullptr;
    std::size_t outSize = 0, errSize = 0;
    FILE *inFile = fmemopen(in.data(), in.size(), "r");
    FILE *outFile = open_memstream(&out, &outSize);
    FILE *errFile = open_memstream(&err, &errSize);
    int exitValue = tool(args, {inFile, outFile, errFile});
    // open_memstream sets its pointer and size when the stream is flushed or closed, so the
    // results are read after these calls. The two buffers are then the caller's to free.
    std::fclose(inFile);
    std::fclose(outFile);
    std::fclose(errFile);
    ToolRun result{exitValue, std::string(out, outSize), std::string(err, errSize)};
    std::free(out);
    std::free(err);
    return result;
  }
  static ToolRun vendle(std::vector<std::string> args, const std::string &input = {}) { return run(runVendle, args, input); }
  static ToolRun plimsy(std::vector<std::string> args, const std::string &input = {}) { return run(runPlimsy, args, input); }

  fs::path dir;
};

// Holds a procedure and a table, so both walks of the decoder have work. $SOURCE is defined
// nowhere in the text, so the tests supply it with -S.
const char cv_program[] =
    ".signature \"tools test\"\n"
    "procedure MAIN\n"
    "  UpdateConfiguration update-mode=PARTIAL config-source-id=$SOURCE\n"
    "  AddGlobalProcedure procedure-id=\"g\" evaluationrank=0\n"
    "    Evaluate\n"
    "  end\n"
    "  CompleteConfiguration\n"
    "end\n"
    "table id=0x44 scope=0x80000105 cluster=\"c\" fixed=[(0x16010, null)] blocks=[0x16071]\n"
    "  row [1] [(\"x\")]\n"
    "end\n";

const char cv_vendleUsage[] =
    "vendle                  - starts encoding stdin to stdout\n"
    "vendle <file> <file2>   - starts encoding <file> to <file2>\n"
    "Options are:   -s        - set signature\n"
    "               -d        - set debug levels \n"
    "               -D        - debug output not buffered\n"
    "               -S        - set user variables\n"
    "               -h        - help (this output)\n";

TEST_F(ToolsTest, VendleOptionsUsageAndDebugFlags) {
  EXPECT_EQ(vendle({"-h"}).exitValue, 4);
  EXPECT_EQ(vendle({"-?"}).out, cv_vendleUsage);
  const struct {
    std::vector<std::string> args;
    std::string message;
  } missing[] = {{{"-s"}, "Signature missing\n"}, {{"-F"}, "Reload path missing\n"}, {{"-S"}, "Variable definitions missing\n"}};
  for (const auto &m : missing) {
    ToolRun run = vendle(m.args);
    EXPECT_EQ(run.exitValue, 4);
    // The message is the whole of err, which shows that the run ends inside the option loop,
    // before the "k is" line.
    EXPECT_EQ(run.err, m.message);
    EXPECT_EQ(run.out, cv_vendleUsage);
  }
  // Each expected line is for the options followed by the path. For two -d there are three
  // arguments and k is 2, each shown one higher as 3 and 4. "-x" and "-long" set no flag but are
  // still counted.
  const struct {
    std::vector<std::string> options;
    const char *line;
  } debug[] = {{{}, "k is 1 2 (debug 0) \n"},
               {{"-d"}, "k is 2 3 (debug 10000) \n"},
               {{"-d", "-d"}, "k is 3 4 (debug 19000) \n"},
               {{"-d", "-d", "-d"}, "k is 4 5 (debug 3b000) \n"},
               {{"-d", "-d", "-d", "-d", "-d"}, "k is 6 7 (debug 7f000) \n"},
               {{"-D", "-d"}, "k is 3 4 (debug 1010000) \n"},
               {{"-d", "-D"}, "k is 3 4 (debug 1010000) \n"},
               {{"-x", "-long"}, "k is 3 4 (debug 0) \n"}};
  write("p.tvs", "procedure MAIN\nEvaluate\nend\n");
  for (const auto &d : debug) {
    std::vector<std::string> args = d.options;
    args.push_back(path("p.tvs"));
    ToolRun run = vendle(args);
    EXPECT_EQ(run.exitValue, 0);
    // Just the first line is compared, as further output follows it. If there were no newline,
    // npos + 1 would wrap to 0 and leave an empty text, which fails the comparison.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), d.line);
  }
  ToolRun refused = vendle({"-F", ".", path("p.tvs")});
  EXPECT_EQ(refused.exitValue, 4);
  EXPECT_NE(refused.err.find("-F is not supported"), std::string::npos);
  // The limit is five, so the sixth -S ends the run.
  ToolRun tooMany = vendle({"-S", "A=1", "-S", "B=1", "-S", "C=1", "-S", "D=1", "-S", "E=1", "-S", "F=1", path("p.tvs")});
  EXPECT_EQ(tooMany.exitValue, 4);
}

// A long option is no option of either tool: each prints its usage and ends with 4
// instead of working on standard input; an include that is no regular file is an error of
// the program; an output that cannot be written fails the decoder too.
TEST_F(ToolsTest, LongOptionsIncludesOfDevicesAndFailedWritesFail) {
  for (const char *option : {"--help", "--output"}) {
    ToolRun encoder = vendle({option, "in.tvs"}, "procedure MAIN\nEvaluate\nend\n");
    EXPECT_EQ(encoder.exitValue, 4) << option;
    EXPECT_EQ(encoder.out, cv_vendleUsage) << option;
    ToolRun decoder = plimsy({option});
    EXPECT_EQ(decoder.exitValue, 4) << option;
    EXPECT_EQ(decoder.out.rfind("Usage: plimsy", 0), 0u) << option;
  }
  write("device.tvs", "procedure MAIN\n.include \"/dev/zero\"\nend\n");
  ToolRun device = vendle({path("device.tvs"), path("device.dvs")});
  EXPECT_EQ(device.exitValue, -8);
  EXPECT_NE(device.err.find(path("device.tvs") + ":2:10: cannot read include file '/dev/zero'"), std::string::npos)
      << device.err;

  write("p.tvs", "procedure MAIN\nEvaluate\nend\n");
  ASSERT_EQ(vendle({path("p.tvs"), path("p.dvs")}).exitValue, 0);
  std::string in;
  // The streams are set up by hand because run() offers no way to replace the output stream.
  char *err = nullptr;
  std::size_t errSize = 0;
  FILE *inFile = fmemopen(in.data(), 0, "r");
  // On Linux a write to /dev/full fails for lack of space although the open succeeds. With stdio
  // buffering the failure may show up no earlier than the decoder's flush.
  FILE *full = std::fopen("/dev/full", "w");
  FILE *errFile = open_memstream(&err, &errSize);
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(runPlimsy({path("p.dvs")}, {inFile, full, errFile}), 20);
  std::fclose(inFile);
  std::fclose(full);
  std::fclose(errFile);
  EXPECT_NE(std::string(err, errSize).find("plimsy: the output cannot be written"), std::string::npos);
  std::free(err);
}

TEST_F(ToolsTest, VendleEncodesAndPlimsyDecodesBackByteIdentically) {
  write("policy.tvs", cv_program);
  ToolRun encoded = vendle({"-S", "SOURCE=\"first\"", "-S", "SOURCE=\"second\"", path("policy.tvs"), path("policy.dvs")});
  ASSERT_EQ(encoded.exitValue, 0) << encoded.err;
  EXPECT_NE(encoded.err.find("encode tvs " + path("policy.tvs") + " to " + path("policy.dvs") + "\n"), std::string::npos);
  EXPECT_NE(encoded.err.find("----ENCODE----\n"), std::string::npos);

  ToolRun source = plimsy({"-s", path("policy.dvs")});
  ASSERT_EQ(source.exitValue, 0) << source.err;
  // Without debug options and faults this one line is all the decoder writes to err.
  EXPECT_EQ(source.err, "----DECODE " + path("policy.dvs") + "\n");
  // The last definitions given are encoded first, so the first one given stands.
  EXPECT_NE(source.out.find("config-source-id=\"first\""), std::string::npos);
  EXPECT_NE(source.out.find(".signature \"tools test\""), std::string::npos);

  // Decoding and encoding again without any option gives the same bytes, also through the
  // standard streams.
  ToolRun again = vendle({}, source.out);
  // No options are needed here: the decoded source already carries the signature and the value put
  // in for $SOURCE.
  ASSERT_EQ(again.exitValue, 0) << again.err;
  EXPECT_EQ(again.out, read("policy.dvs"));
  // "-s" replaces the program's signature.
  ToolRun signed_ = vendle({"-s", "other", "-S", "SOURCE=\"s\"", path("policy.tvs")});
  EXPECT_NE(signed_.out.find("other"), std::string::npos);
  EXPECT_EQ(signed_.out.find("tools test"), std::string::npos);

  // Terse source (mode 3) encodes back too; listings, extraction and event names.
  ToolRun terse = plimsy({"-t", "-s", path("policy.dvs")});
  EXPECT_EQ(vendle({}, terse.out).out, read("policy.dvs"));
  // -q is unknown and skipped, and -e comes after the file name, where it is no longer read as an
  // option. The listing therefore has no event names.
  ToolRun listing = plimsy({"-q", path("policy.dvs"), "-e"});
  EXPECT_EQ(listing.exitValue, 0);
  EXPECT_NE(listing.out.find("     1 +0x000C 0x04310001 UpdateConfiguration"), std::string::npos);
  EXPECT_EQ(listing.out.find("cols.EventFamily"), std::string::npos);
  ToolRun events = plimsy({"-e", path("policy.dvs")});
  EXPECT_NE(events.out.find("# 0x16010 cols.EventFamily"), std::string::npos);
  ToolRun extract = plimsy({"-X", "-s", path("policy.dvs")});
  // rfind with position 0 tests for a beginning. The first size is 0 because the new stream is
  // still empty, though it was created with 100; of the eight newlines between the sizes, three
  // come from the first print and five from the second.
  EXPECT_EQ(extract.out.rfind("\n\n\n\nSize is 0\n\n\n\n\n\n\n\nSize is ", 0), 0u);
  EXPECT_NE(extract.out.find(source.out), std::string::npos);
}

TEST_F(ToolsTest, FailuresExitNonZeroWithTheirTexts) {
  // The fault is expected at column 12, where the operand starts: two blanks, the eight letters of
  // Evaluate and one more blank take columns 1 to 11.
  write("bad.tvs", "procedure MAIN\n  Evaluate now=1\nend\n");
  write("good.tvs", "procedure MAIN\nEvaluate\nend\n");
  write("old.dvs", "previous");

  ToolRun bad = vendle({path("bad.tvs"), path("old.dvs")});
  EXPECT_EQ(bad.exitValue, -8);
  EXPECT_NE(bad.err.find(path("bad.tvs") + ":2:12: Evaluate has no operand 'now'\n"
                         "Could not generate dvs, invalid instruction stream\n"),
            std::string::npos);
  // The output is opened after a successful encoding, so the earlier content survives the failed
  // one.
  EXPECT_EQ(read("old.dvs"), "previous");

  // A fault in "-S" definitions fails the encoding as a fault of the program does.
  ToolRun badDefinitions = vendle({"-S", "1=2", path("good.tvs"), path("defs.dvs")});
  EXPECT_EQ(badDefinitions.exitValue, -8);
  // The place is given within the -S text, with "-S" standing where a file name would.
  EXPECT_NE(badDefinitions.err.find("-S:1:1: a definition NAME=value expected\n"
                                    "Could not generate dvs, invalid instruction stream\n"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(path("defs.dvs")));

  ToolRun overTvs = vendle({path("good.tvs"), path("out.tvs")});
  EXPECT_EQ(overTvs.exitValue, 4);
  EXPECT_NE(overTvs.err.find("Encoding over a tvs file " + path("out.tvs") + " ?\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(path("out.tvs")));

  ToolRun noInput = vendle({path("none.tvs")});
  EXPECT_EQ(noInput.exitValue, -8);
  EXPECT_NE(noInput.err.find("Could not open file " + path("none.tvs") + "\n"), std::string::npos);

  // The parent directory does not exist, so the program encodes but the output cannot be opened.
  ToolRun noOutput = vendle({path("good.tvs"), path("missing/dir/out.dvs")});
  EXPECT_EQ(noOutput.exitValue, -8);
  EXPECT_NE(noOutput.err.find("Could not write file"), std::string::npos);

  // Output names of any length are printed whole; one that no file can have is a failure.
  const std::string longName(400, 'n');
  ToolRun longTvs = vendle({path("good.tvs"), longName + ".tvs"});
  EXPECT_NE(longTvs.err.find(longName + ".tvs ?"), std::string::npos);
  // With its suffix the name has 404 characters, beyond the 255 bytes that common file systems
  // allow, so the open fails.
  ToolRun longOutput = vendle({path("good.tvs"), longName + ".dvs"});
  EXPECT_EQ(longOutput.exitValue, -8);
  EXPECT_NE(longOutput.err.find("open dvsfile " + fs::current_path().string() + "/" + longName + ".dvs\n"),
            std::string::npos);
  EXPECT_NE(longOutput.err.find("Could not write file " + longName + ".dvs\n"), std::string::npos);

  ToolRun missing = plimsy({path("none.dvs")});
  EXPECT_EQ(missing.exitValue, 8);
  EXPECT_EQ(missing.err, "----DECODE " + path("none.dvs") + "\ndvs file " + path("none.dvs") + " does not exist.\n");

  // A hundred bytes of one letter can be read but fail validation, so the run ends before the
  // walks and out stays empty.
  write("junk.dvs", std::string(100, 'j'));
  ToolRun invalid = plimsy({path("junk.dvs")});
  EXPECT_EQ(invalid.exitValue, 12);
  EXPECT_EQ(invalid.out, "");
  EXPECT_NE(invalid.err.find("INVALID ENCODING SCHEME ID"), std::string::npos);

  // To fail in the walk, the vector must first pass validation. The same bit is therefore flipped
  // in the last instruction and in the check word, which keeps the two in agreement. Without an
  // output name the encoded bytes are taken from out.
  std::string vector = vendle({path("good.tvs")}).out;
  vector[vector.size() - 1] ^= 0x01;  // opcode 0x01050001 becomes 0x00050001 (little-endian high byte last)
  vector[31] ^= 0x01;                 // the same byte of the check word
  write("walk.dvs", vector);
  ToolRun walk = plimsy({path("walk.dvs")});
  EXPECT_EQ(walk.exitValue, 16);
  EXPECT_NE(walk.out.find("ERROR in walk_through\n"), std::string::npos);
  EXPECT_NE(walk.err.find("invalid instruction code"), std::string::npos);

  // good.tvs exists, so the refusal of -F is reached; with a missing file the exit value would be
  // 8.
  ToolRun refused = plimsy({"-F", path("good.tvs")});
  EXPECT_EQ(refused.exitValue, 4);
  ToolRun help = plimsy({"-t", "-h"});
  EXPECT_EQ(help.exitValue, 0);
  EXPECT_EQ(help.out.rfind("Usage: plimsy [-d][-e][-t][-s] <dvsfile>\n", 0), 0u);
  // The usage has eight lines, each closed by a newline.
  EXPECT_EQ(std::count(help.out.begin(), help.out.end(), '\n'), 8);
}

}  // namespace
