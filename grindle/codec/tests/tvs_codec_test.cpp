#include <gtest/gtest.h>

#include <sstream>

#include "engine/language/Fault.h"
#include "engine/language/InstructionTable.h"
#include "engine/language/Translate.h"
#include "engine/language/VectorBuilder.h"
#include "grindle/codec/TvsCodec.h"
#include "grindle/codec/TvsDecoder.h"
#include "grindle/codec/TvsPrinter.h"
#include "grindle/codec/tests/TvsSamples.h"

namespace ZelGrindle {
namespace {

using ZelDataVector::Word;

std::vector<unsigned char> encode(const std::string &text) {
  TvsEncodeRequest request;
  request.text = text;
  request.fileName = "test.tvs";
  return encodeTvs(request);
}

std::string decodeToText(const std::vector<unsigned char> &vector, TvsPrintOptions options = {}) {
  std::ostringstream out;
  printTvs(TvsDecoder(vector.data(), vector.size()).decode(), out, options);
  return out.str();
}

// The words of the first instruction sub-vector's instructions, from the first instruction.
std::vector<Word> codeWords(const std::vector<unsigned char> &vector) {
  std::size_t at = 16 + 72;
  while (ZelDataVector::loadWord(vector.data() + at + 4) != ZelDataVector::svInstructions)
    at += ZelDataVector::loadWord(vector.data() + at);
  std::vector<Word> words;
  const Word length = ZelDataVector::loadWord(vector.data() + at);
  for (std::size_t i = 12; i < length; i += 4) words.push_back(ZelDataVector::loadWord(vector.data() + at + i));
  return words;
}

// Every instruction of the table, each with every operand, alone in a program: it encodes,
// decodes to the same instruction, and its decoded text (full and terse) encodes to the
// same bytes.
TEST(TvsCodec, EveryInstructionWithEveryOperandRoundTrips) {
  for (const ZelPCode::InstructionDescriptor &row : ZelPCode::cv_instructionTable) {
    SCOPED_TRACE(row.szName);
    const std::string text = "procedure MAIN\n" + testing::sampleInstruction(row) + "end\n";
    std::vector<unsigned char> vector = encode(text);
    EXPECT_EQ(codeWords(vector)[1], row.uOpcode);
    TvsProgram decoded = TvsDecoder(vector.data(), vector.size()).decode();
    ASSERT_EQ(decoded.run.procedure->instructions.size(), 1u);
    EXPECT_EQ(decoded.run.procedure->instructions[0].descriptor, &row);
    EXPECT_EQ(encode(decodeToText(vector)), vector);
    TvsPrintOptions terse;
    terse.fTerse = true;
    EXPECT_EQ(encode(decodeToText(vector, terse)), vector);
  }
}

// The record layouts of the instruction format, word by word.
TEST(TvsCodec, RecordsHaveTheFormatsLayout) {
  struct Case {
    const char *statement;
    std::vector<Word> words;
  } cases[] = {
      // Dictionary entry 1 is the procedure id.
      {"RemoveRequest request-id=\"r\" request-source-id=\"s\"", {16, 0x03050001, 2, 3}},
      {"Evaluate", {8, 0x01050001}},
      {"AddByName resource-id=[\"a\", \"b\"]", {20, 0x02020001, 2, 2, 3}},
      {"AddAgentOrder role-id=\"role\" order-id=1 counter-mask=0 order-variable-id=[\"v\"]",
       {40, 0x05080001, 2, 1, 0, 0, 0, 1, 3, 0}},
      {"Footprint text=\"abc\"", {16, 0x01010001, 3, 0x00636261}},
      {"Branch condition=SOME-RESOURCES-SELECTED label-id=null", {24, 0x01060001, 2, 0, 0, 0}},
      {"StartTimer timer-id=\"t\" timer=(2, 5000)", {24, 0x03710001, 2, 2, 5000, 0}},
      {"AddRequest request-id=\"r\" request-source-id=\"s\" order-id=1 priority=2 modifiers=3 "
       "timeout=@2024-01-31T10:20:30.400 expiration=null",
       {52, 0x03040001, 2, 3, 1, 2, 3, 0x07E8011F, 0x0A1476C0, 0, 0, 0, 0}},
      {"SetWarningSuppression instruction-code=Evaluate suppress-state=SUPPRESS reason-codes=[4100]",
       {24, 0x01020001, 0x01050001, 1, 1, 4100}},
      {"QueryData table=(7, 8, 0, [(0x11, \"q\")], [0x20], [\"^a\"])",
       {52, 0x03110001, 36, 7, 8, 0x80000000, 1, 0x11, 2, 1, 0x20, 1, 3}},
      {"AddGlobalProcedure procedure-id=\"g\" evaluationrank=1\nEvaluate\nend",
       {0, 0x01030001, 2, 1, 0, 0}},  // the nested run follows; its length words are checked below
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.statement);
    std::vector<Word> words = codeWords(encode(std::string("procedure MAIN\n") + c.statement + "\nend\n"));
    if (c.words[0] == 0) {
      // Nested block length counted from +16 to the record end; the record ends the code.
      ASSERT_GE(words.size(), 6u);
      EXPECT_EQ(words[0], words.size() * 4);
      EXPECT_EQ(words[4], words[0] - 16);
      words.resize(c.words.size());
      words[0] = 0, words[4] = 0;
    }
    EXPECT_EQ(words, c.words);
  }
}

// A vector in the other byte order and in EBCDIC decodes to the same text as the one built
// natively; a vector of the same program as any other producer lays it out decodes too.
TEST(TvsCodec, DecodesEitherByteOrderAndCharacterSet) {
  using ZelDataVector::VectorBuilder;
  VectorBuilder builder;
  builder.setSignature("sig");
  Word label = builder.string("top");
  Word id = builder.string("P");
  builder.addTable({0x44, 0x80000105, {{0x16010, 0}, {0x16071, builder.string("q")}}, {0x16040},
                    {{{1, builder.string("cell")}, {{5}, {6}}}}, true, builder.string("cluster")});
  builder.addProcedure("P", {{ZelPCode::instBranchLabel, VectorBuilder::Content().word(label)},
                             {ZelPCode::instFootprint, VectorBuilder::Content().word(4).text("ebcd")},
                             {ZelPCode::instBranch, VectorBuilder::Content().words({0, label, 0, 0})}});
  builder.addDictionary();
  (void)id;
  const std::string native = decodeToText(builder.build());
  EXPECT_EQ(decodeToText(builder.build(true, true)), native);
  EXPECT_NE(native.find(".signature \"sig\""), std::string::npos);
  EXPECT_NE(native.find("Footprint text=\"ebcd\""), std::string::npos);
  EXPECT_NE(native.find("cluster=\"cluster\""), std::string::npos);
  // Equivalent, not byte-identical: the dictionary order and layout differ from the encoder's.
  std::vector<unsigned char> reencoded = encode(native);
  EXPECT_EQ(decodeToText(reencoded), native);
}

TEST(TvsCodec, WalkFaultsNameTheInstruction) {
  std::vector<unsigned char> vector = encode("procedure MAIN\nEvaluate\nEvaluate\nend\n");
  std::vector<unsigned char> unknown = vector, shortRecord = vector;
  const std::size_t second = vector.size() - 8;  // the last instruction's record
  ZelDataVector::storeWord(unknown.data() + second + 4, 0x01090001);
  ZelDataVector::VectorBuilder::seal(unknown);
  ZelDataVector::storeWord(shortRecord.data() + second, 4);
  ZelDataVector::VectorBuilder::seal(shortRecord);
  for (auto [bytes, text] : {std::pair{&unknown, "instruction 2: invalid instruction code 0x01090001"},
                             std::pair{&shortRecord, "instruction 2: invalid length 4"}}) {
    try {
      TvsDecoder(bytes->data(), bytes->size()).decode();
      ADD_FAILURE() << text;
    } catch (const TvsError &error) {
      EXPECT_STREQ(error.what(), text);
    }
  }
}

// Damaged vectors (any word of a sealed vector replaced) are refused with a fault or decode;
// the decoder never reads outside the vector.
TEST(TvsCodec, DamagedVectorsAreRefusedOrDecoded) {
  std::string text = "procedure MAIN\n";
  for (const char *name : {"Footprint", "AddGlobalProcedure", "QueryData", "SetSchedule", "AddAgentOrder", "AddRequest"})
    text += testing::sampleInstruction(*ZelPCode::findInstruction(std::string_view(name)));
  text += "end\ntable id=1 scope=2 fixed=[(0x11, \"q\")] blocks=[0x20]\n  row [\"x\"] [(1), (2)]\nend\n";
  const std::vector<unsigned char> vector = encode(text);
  for (std::size_t at = 16; at + 4 <= vector.size(); at += 4)
    for (Word damage : {0u, 0xFFFFFFFFu, 0x7FFFFFF0u, 3u}) {
      std::vector<unsigned char> damaged = vector;
      ZelDataVector::storeWord(damaged.data() + at, damage);
      ZelDataVector::VectorBuilder::seal(damaged);
      try {
        std::ostringstream out;
        printTvs(TvsDecoder(damaged.data(), damaged.size()).decode(), out);
      } catch (const TvsError &) {
      } catch (const ZelDataVector::Fault &) {
      }
    }
}

}  // namespace
}  // namespace ZelGrindle
