#include <gtest/gtest.h>

#include <memory>

#include "engine/foundation/ZelGlobDictionary.h"
#include "engine/foundation/ZelPart.h"
#include "engine/language/InpMsg.h"
#include "engine/language/InstructionTable.h"
#include "engine/language/Interpreter.h"
#include "engine/language/InterpreterContext.h"
#include "engine/language/PCode.h"
#include "engine/language/PCodeProcedure.h"
#include "grindle/codec/TvsCodec.h"
#include "grindle/codec/tests/TvsSamples.h"

namespace ZelGrindle {
namespace {

// What the encoder writes is what the engine loads: every instruction of the table, each
// with every operand, and a program with labels and an embedded procedure pass the engine's
// preprocessor.
class TvsPreprocess : public ::testing::Test {
 protected:
  void SetUp() override {
    ZelPCode::setupExecutive();
    ZelPCode::setupPreprocessor();
  }
  void TearDown() override {
    ZelPCode::cleanupPreprocessor();
    ZelPCode::cleanupExecutive();
  }

  bool loads(const std::string &text) {
    TvsEncodeRequest request;
    request.text = text;
    request.fileName = "test.tvs";
    std::vector<unsigned char> vector = encodeTvs(request);
    ZelPCode::Interpreter interpreter;
    ZelPCode::Interpreter::Context context(&interpreter);
    ZelDataVector::InpMsg reader(ZelGlobDictionary<ZelPart::Structure>::current, &ZelPCode::Procedure::cv_factory);
    reader.setListing(nullptr);
    bool accepted = reader.preprocess(&context, vector.data(), vector.size(), "tvs");
    return accepted && reader.locateProcedure("MAIN") != nullptr;
  }

  ZelPart::Structure structurePart;
};

TEST_F(TvsPreprocess, EncodedProgramsLoad) {
  for (const ZelPCode::InstructionDescriptor &row : ZelPCode::cv_instructionTable)
    EXPECT_TRUE(loads("procedure MAIN\n" + testing::sampleInstruction(row) + "end\n")) << row.szName;
  EXPECT_TRUE(loads("procedure MAIN\n"
                    "  Branch condition=UNCONDITIONAL label-id=\"later\"\n"
                    "  AddGlobalProcedure procedure-id=\"g\" evaluationrank=1\n"
                    "  again:\n"
                    "    Branch condition=USER3 label-id=\"again\"\n"
                    "  end\n"
                    "later:\n"
                    "end\n"));
  // A signature of any length: the sub-vectors that follow need not be word-aligned.
  EXPECT_TRUE(loads(".signature \"odd\"\nprocedure MAIN\n  RecordHistory history-message=\"x\"\nend\n"));
  EXPECT_FALSE(loads("procedure MAIN\n  Branch condition=UNCONDITIONAL label-id=\"nowhere\"\nend\n"));
}

}  // namespace
}  // namespace ZelGrindle
