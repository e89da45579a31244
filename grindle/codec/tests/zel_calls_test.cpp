/*
 * Exercises the zel_ calls that open files, encode programs, walk decoded vectors and look up
 * tables. TextStream and Encoding tie the streams and handles to a scope, and lastError fetches
 * the reason after a failed call. An encoding takes its definitions first, then one program, and
 * leaves the bytes in the instruction stream's pOutput, where the tests compare them with
 * encodeTvs or decode them again. Return conventions differ: the file and encoding calls give 1
 * for success, while the walks give 0.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "grindle/codec/TvsCodec.h"
#include "grindle/codec/ZelDecoder.h"
#include "grindle/codec/ZelEncoder.h"
#include "grindle/codec/ZelError.h"
#include "grindle/codec/ZelFileDesc.h"
#include "grindle/codec/ZelTables.h"

namespace {

namespace fs = std::filesystem;

// $SOURCE has no definition in the text, so this program encodes only after one has been given to
// the handle. It has both a procedure and a table with a fixed column and a block column, which
// gives each of the two walks something to print.
const char cv_program[] =
    ".signature \"own\"\n"
    "procedure MAIN\n"
    "  UpdateConfiguration update-mode=PARTIAL config-source-id=$SOURCE\n"
    "  CompleteConfiguration\n"
    "end\n"
    "table id=0x44 scope=0x80000105 cluster=\"c\" fixed=[(0x16010, null)] blocks=[0x16071]\n"
    "  row [1] [(\"x\")]\n"
    "end\n";

// Returns a copy, so the text can be compared whatever later calls report.
std::string lastError() { return zel_lastError(); }

// Takes the length from uSize, not from a terminator, so binary content with zero bytes is
// compared in full.
std::string data(const zel_stream &stream) {
  return std::string(reinterpret_cast<const char *>(stream.pStart), stream.uSize);
}

// A stream over a text; the text must outlive it.
struct TextStream {
  // Taking a non-const reference keeps temporaries out: a string literal or a returned string does
  // not compile here, which helps to keep the text alive as long as the stream.
  explicit TextStream(std::string &text) : stream(zel_createStreamFromBuffer(text.data(), text.size())) {}
  ~TextStream() { zel_deleteStream(stream); }
  zel_stream *stream;
};

// An instruction stream with its handle, for a program named "p.tvs".
struct Encoding {
  explicit Encoding(const char *signature = nullptr)
      : stream(zel_new_instruction_stream(signature, nullptr)),
        handle(zel_prepareEncoding(stream, ZEL_TVS_VERSION, "p.tvs")) {}
  // Only the stream is deleted; the handle was prepared on it and gets no call of its own.
  ~Encoding() { zel_deleteInstructionStream(stream); }

  // Feeds definitions to the handle ahead of the program. The flag has to be set before the first
  // token is read and is cleared afterwards, so that encode sees the handle in its normal state.
  // The text is taken by value and stays alive until the stream over it is gone.
  int define(std::string text) {
    TextStream definitions(text);
    handle->uFlags |= ZEL_ENCODE_DEFINITIONS;
    const zel_token *token = zel_NextToken(definitions.stream, handle);
    const int encoded = zel_encodeInstruction(definitions.stream, handle, token);
    handle->uFlags &= ~ZEL_ENCODE_DEFINITIONS;
    return encoded;
  }
  int encode(std::string program) {
    TextStream text(program);
    return zel_encodeBufferIH(handle, text.stream);
  }

  // The stream must be declared before the handle: members are initialized in the order of
  // declaration, and the handle is prepared from the stream.
  zel_instructionStream *stream;
  zel_encodingHandle *handle;
};

TEST(ZelFileDesc, OpensReadsAndWritesFilesAndRefusesBadArguments) {
  const fs::path dir = fs::path(::testing::TempDir()) / "zel_file_desc";
  fs::create_directories(dir);
  const std::string name = (dir / "f.bin").string();

  zel_fileDesc *writer = zel_createFileDesc(nullptr);
  ASSERT_TRUE(writer);
  // Reading from a descriptor that has not been opened gives null.
  EXPECT_FALSE(zel_read_buffer(writer));
  EXPECT_EQ(zel_openFileDesc(writer, name.c_str(), 3), 0);
  EXPECT_NE(lastError().find("unknown mode 3"), std::string::npos);
  EXPECT_EQ(zel_openFileDesc(writer, nullptr, ZEL_FILE_WRITE), 0);
  EXPECT_EQ(zel_openFileDesc(nullptr, name.c_str(), ZEL_FILE_WRITE), 0);
  ASSERT_EQ(zel_openFileDesc(writer, name.c_str(), ZEL_FILE_WRITE), 1);
  // The refused attempts above must leave the descriptor usable, as the open before this line
  // shows. Once it is open, a second open is refused, even for the same name and mode.
  EXPECT_EQ(zel_openFileDesc(writer, name.c_str(), ZEL_FILE_WRITE), 0);
  EXPECT_NE(lastError().find("is open already"), std::string::npos);
  // Since 7 and 256 share no factor, i * 7 runs through all 256 byte values, zero and line ends
  // among them. A text-mode conversion or a stop at a zero byte would therefore change the data.
  std::string bytes(20000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  TextStream content(bytes);
  EXPECT_EQ(zel_sendStream(content.stream, writer), 1);
  EXPECT_EQ(zel_sendStream(nullptr, writer), 0);
  // The writer goes before the reader opens the file, so the comparison does not depend on data
  // the writer might still hold.
  zel_deleteFileDesc(writer);

  // A descriptor made over a standard stream can still be opened on a named file, and the read
  // below must then deliver that file's bytes, not standard input.
  zel_fileDesc *reader = zel_createFileDesc(stdin);
  ASSERT_EQ(zel_openFileDesc(reader, name.c_str(), ZEL_FILE_READ), 1);
  EXPECT_STREQ(reader->pszName, name.c_str());
  zel_stream *buffer = zel_read_buffer(reader);
  ASSERT_TRUE(buffer);
  EXPECT_EQ(data(*buffer), bytes);
  zel_deleteStream(buffer);
  // A file open for reading takes no data.
  EXPECT_EQ(zel_sendStream(content.stream, reader), 0);
  zel_deleteFileDesc(reader);

  std::ofstream(dir / "empty.bin").close();
  zel_fileDesc *empty = zel_createFileDesc(nullptr);
  ASSERT_EQ(zel_openFileDesc(empty, (dir / "empty.bin").c_str(), ZEL_FILE_READ), 1);
  // An empty file gives a stream of size 0 and not null, which keeps it distinct from a failed
  // read.
  zel_stream *nothing = zel_read_buffer(empty);
  ASSERT_TRUE(nothing);
  EXPECT_EQ(nothing->uSize, 0u);
  zel_deleteStream(nothing);
  zel_deleteFileDesc(empty);

  zel_fileDesc *missing = zel_createFileDesc(nullptr);
  const std::string none = (dir / "none.bin").string();
  EXPECT_EQ(zel_openFileDesc(missing, none.c_str(), ZEL_FILE_READ), 0);
  EXPECT_EQ(lastError(), none + ": No such file or directory");
  // After a failed open the descriptor carries no name.
  EXPECT_EQ(missing->pszName, nullptr);
  zel_deleteFileDesc(missing);
  zel_deleteFileDesc(nullptr);
  fs::remove_all(dir);
}

TEST(ZelEncoder, EncodesDefinitionsAndProgramAsTheCodecDoes) {
  Encoding encoding("given");
  ASSERT_TRUE(encoding.handle);
  // The last definitions given go first, so the earlier one stands.
  EXPECT_EQ(encoding.define("SOURCE=\"second\";"), 1);
  EXPECT_EQ(encoding.define("SOURCE=\"first\";"), 1);
  ASSERT_EQ(encoding.encode(cv_program), 1) << lastError();

  ZelGrindle::TvsEncodeRequest request;
  request.text = cv_program;
  request.fileName = "p.tvs";
  // The same definitions in the same order as the define calls above. With equal file name,
  // signature and text, both ways must give identical bytes.
  request.definitions = {"SOURCE=\"second\";", "SOURCE=\"first\";"};
  request.signature = "given";
  const std::vector<unsigned char> expected = ZelGrindle::encodeTvs(request);
  EXPECT_EQ(data(*encoding.stream->pOutput), std::string(expected.begin(), expected.end()));

  // A handle serves one program; a second one is refused even though the first succeeded.
  EXPECT_EQ(encoding.encode(cv_program), 0);
  EXPECT_EQ(lastError(), "the handle has encoded its program already");
}

TEST(ZelEncoder, TokensCarryTheirOffsetsAndPositions) {
  Encoding encoding;
  // Offsets count from 0 over the whole text, lines and columns from 1. The second line starts at
  // offset 13, so 0x10 at offset 15 has column 3. A string's offset is that of its opening quote,
  // while its text comes without quotes. The semicolon and the line feed are separate tokens of
  // the same kind.
  std::string text = "  A = \"x y\";\n  0x10";
  TextStream stream(text);
  const struct {
    int kind;
    const char *text;
    std::size_t offset;
    unsigned line, column;
  } expected[] = {{ZEL_TOKEN_NAME, "A", 2, 1, 3},        {ZEL_TOKEN_PUNCT, "=", 4, 1, 5},
                  {ZEL_TOKEN_STRING, "x y", 6, 1, 7},    {ZEL_TOKEN_LINE_END, ";", 11, 1, 12},
                  {ZEL_TOKEN_LINE_END, "\n", 12, 1, 13}, {ZEL_TOKEN_NUMBER, "0x10", 15, 2, 3},
                  {ZEL_TOKEN_END, "", 19, 2, 7}};
  for (const auto &e : expected) {
    const zel_token *token = zel_NextToken(stream.stream, encoding.handle);
    ASSERT_TRUE(token) << lastError();
    // The token returned is the one the handle holds in pToken, so its fields are checked before
    // the next one is asked for.
    EXPECT_EQ(token, encoding.handle->pToken);
    EXPECT_EQ(token->iKind, e.kind);
    EXPECT_STREQ(token->pszText, e.text);
    EXPECT_EQ(token->uOffset, e.offset);
    EXPECT_EQ(token->uLine, e.line);
    EXPECT_EQ(token->uColumn, e.column);
  }
}

TEST(ZelEncoder, AFailedCallFailsTheHandleWithItsReason) {
  Encoding refused;
  EXPECT_FALSE(zel_prepareEncoding(refused.stream, ZEL_TVS_VERSION, "again.tvs"));
  EXPECT_EQ(lastError(), "zel_prepareEncoding: the stream has a handle already");
  zel_instructionStream *other = zel_new_instruction_stream(nullptr, nullptr);
  // The null program name is not what the call complains about: the reason names the version.
  EXPECT_FALSE(zel_prepareEncoding(other, 2, nullptr));
  EXPECT_EQ(lastError(), "zel_prepareEncoding: text form version 2 is unknown");
  zel_deleteInstructionStream(other);

  const struct {
    const char *definitions;
    bool flagged;
    const char *reason;
  } faults[] = {{"1=2", true, "-S:1:1: a definition NAME=value expected"},
                {"A=\"open", true, "-S:1:3: unterminated string"},
                {"A=1", false, "zel_encodeInstruction: only definitions are encoded apart from the program"}};
  // Each fault gets a fresh handle, because a failed handle stays failed and would carry its first
  // reason into the next case.
  for (const auto &f : faults) {
    Encoding encoding;
    std::string text = f.definitions;
    TextStream definitions(text);
    if (f.flagged) encoding.handle->uFlags |= ZEL_ENCODE_DEFINITIONS;
    const zel_token *token = zel_NextToken(definitions.stream, encoding.handle);
    EXPECT_EQ(zel_encodeInstruction(definitions.stream, encoding.handle, token), 0);
    EXPECT_EQ(lastError(), f.reason);
    // The program is refused with the same reason.
    EXPECT_EQ(encoding.encode(cv_program), 0);
    EXPECT_EQ(lastError(), f.reason);
    // Nothing may have been written for a program that was refused.
    EXPECT_EQ(encoding.stream->pOutput->uSize, 0u);
  }

  Encoding program;
  EXPECT_EQ(program.encode("procedure MAIN\n  Evaluate now=1\nend\n"), 0);
  EXPECT_EQ(lastError(), "p.tvs:2:12: Evaluate has no operand 'now'");
  EXPECT_EQ(zel_encodeBufferIH(nullptr, nullptr), 0);
  EXPECT_EQ(lastError(), "no encoding handle");
}

TEST(ZelDecoder, WalksPrintTheTablesAndTheProcedureThatEncodeBack) {
  Encoding encoding;
  ASSERT_EQ(encoding.define("SOURCE=\"s\""), 1);
  ASSERT_EQ(encoding.encode(cv_program), 1) << lastError();
  // This refers to bytes owned by the encoding, and the preprocessed stream below reads them in
  // place, so encoding has to outlive cstream.
  const zel_stream &vector = *encoding.stream->pOutput;
  zel_cstream *cstream = zel_preprocessStream(vector.pStart, vector.uSize, nullptr);
  ASSERT_TRUE(cstream);

  // The starting size of 16 is far less than the text to come, so the walk has to make the stream
  // grow.
  zel_stream *tables = zel_createStream(16);
  ASSERT_EQ(zel_walk_through(cstream, tables, 0, ZEL_MODE_SOURCE), 0) << lastError();
  const std::string tableText = data(*tables);
  // A search backwards from position 0 can match only at the very start, so this tests for a
  // prefix.
  EXPECT_EQ(tableText.rfind(".signature \"own\"\n\ntable id=0x44", 0), 0u) << tableText;
  EXPECT_EQ(tableText.find("procedure"), std::string::npos);
  zel_stream *procedure = zel_createStream(16);
  ASSERT_EQ(zel_walk_throughI(cstream, procedure, ZEL_MODE_SOURCE), 0) << lastError();
  const std::string procedureText = data(*procedure);
  EXPECT_EQ(procedureText.rfind("procedure MAIN\n", 0), 0u) << procedureText;
  EXPECT_EQ(procedureText.find("table"), std::string::npos);

  // The printed text needs no definition, since $SOURCE was already replaced by "s". It puts the
  // table before the procedure, the reverse of cv_program, and still has to encode to the same
  // bytes.
  Encoding again;
  ASSERT_EQ(again.encode(tableText + procedureText), 1) << lastError();
  EXPECT_EQ(data(*again.stream->pOutput), data(vector));

  zel_stream *events = zel_createStream(0);
  ASSERT_EQ(zel_walk_through(cstream, events, ZEL_WALK_EVENT_NAMES, 0), 0);
  EXPECT_NE(data(*events).find("# 0x16010 cols.EventFamily"), std::string::npos);

  // A stream over a borrowed buffer does not grow.
  char small[8];
  zel_stream *borrowed = zel_createStreamFromBuffer(small, sizeof small);
  // A stream made from a buffer starts out full, as if for reading. Setting the size to 0 and the
  // end back to the start turns it into an empty output with room for 8 bytes, too few for the
  // procedure.
  borrowed->uSize = 0;
  borrowed->pEnd = borrowed->pStart;
  EXPECT_NE(zel_walk_throughI(cstream, borrowed, 0), 0);
  EXPECT_EQ(lastError(), "the output stream is full");
  EXPECT_NE(zel_walk_through(cstream, nullptr, 0, 0), 0);
  EXPECT_NE(zel_walk_throughI(nullptr, procedure, 0), 0);
  for (zel_stream *stream : {tables, procedure, events, borrowed}) zel_deleteStream(stream);
  zel_deleteCStream(cstream);

  // A hundred equal letters are long enough to be looked at but have no valid head, so the fault
  // concerns the encoding scheme, not the length.
  const std::string junk(100, 'j');
  EXPECT_NE(std::string(zel_vectorFault(junk.data(), junk.size())).find("INVALID ENCODING SCHEME ID"), std::string::npos);
  EXPECT_STREQ(zel_vectorFault(nullptr, 0), "the vector is empty");
}

TEST(ZelTables, TablesFromFilesAreRefusedAndTheBuiltInOnesStay) {
  // The pointer is kept to prove that the refused calls replace neither the global table nor the
  // caller's variable passed by address.
  zel_hashTable *const builtIn = var_htab_l;
  zel_hashTable *lookup = builtIn;
  EXPECT_EQ(zel_create_varpool("./linconst.txt", &lookup, 0), nullptr);
  EXPECT_EQ(lastError(), "the variable and instruction tables are built into the library");
  EXPECT_EQ(zel_create_instpool("./instdesc.txt", "./cinstdesc.txt", &lookup, 0), nullptr);
  EXPECT_EQ(lookup, builtIn);
  EXPECT_EQ(var_htab_l, builtIn);
  EXPECT_STREQ(zel_getTableVar(var_htab_l, 0x16010, 17), "cols.EventFamily");
}

}  // namespace
