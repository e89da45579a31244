/*
 * Measures how fast the interpreter base steps through instructions. A program is built in memory
 * as a vector, loaded through a reader into a procedure, and that procedure is run repeatedly on
 * one context. The language's setup calls come before any of this, and their cleanups follow in
 * reverse order once the reader is gone.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/foundation/ZelGlobDictionary.h"
#include "engine/foundation/ZelPart.h"
#include "engine/language/InpMsg.h"
#include "engine/language/Instruction.h"
#include "engine/language/InterpreterContext.h"
#include "engine/language/PCode.h"
#include "engine/language/PCodeProcedure.h"
#include "engine/language/VectorBuilder.h"

namespace {

using namespace ZelPCode;
using ZelDataVector::VectorBuilder;

constexpr unsigned cv_uInstructionsPerProcedure = 100'000;
constexpr unsigned cv_uRunsPerIteration = 100;  // 10 million instructions

// Executive dispatch: a procedure of simple instructions (SetUserBranchCondition, carried
// out by the interpreter base) run over and over on one context.
void BM_ExecutiveDispatch(benchmark::State &state) {
  ZelPart::Structure structurePart;
  setupExecutive();
  setupPreprocessor();
  setupDumper();
  VectorBuilder builder;
  builder.string("P");
  // Holds the same instruction 100,000 times, so that dispatch outweighs the cost of entering and
  // leaving the procedure.
  std::vector<VectorBuilder::Instruction> instructions(
      cv_uInstructionsPerProcedure, {instSetUserBranchCondition, VectorBuilder::Content().words({0x10000001, 1})});
  builder.addDictionary().addProcedure("P", instructions);
  std::vector<unsigned char> vector = builder.build();
  Interpreter base;
  Interpreter::Context context(&base);
  {
    // The inner block ends the reader's life before the cleanup calls below. A program that fails
    // to load skips the measurement but still reaches them.
    ZelDataVector::InpMsg reader(ZelGlobDictionary<ZelPart::Structure>::current, &Procedure::cv_factory);
    reader.setListing(nullptr);
    if (!reader.preprocess(&context, vector.data(), vector.size(), "")) {
      state.SkipWithError("the program does not load");
    } else {
      // The cast relies on the reader having been given Procedure's own factory.
      auto *procedure = static_cast<Procedure *>(reader.locateProcedure("P"));
      for (auto _ : state) {
        for (unsigned run = 0; run < cv_uRunsPerIteration; ++run) context.runProcedure(*procedure);
        benchmark::DoNotOptimize(context.getExecutionStep());
      }
      // Counts instructions, not runs: 100,000 times 100 is 10 million per iteration. The
      // iteration count is a 64-bit number and stands first, so the product is not cut to 32 bits.
      state.SetItemsProcessed(state.iterations() * cv_uInstructionsPerProcedure * cv_uRunsPerIteration);
    }
  }
  cleanupDumper();
  cleanupPreprocessor();
  cleanupExecutive();
}
BENCHMARK(BM_ExecutiveDispatch)->Unit(benchmark::kMillisecond);

}  // namespace
