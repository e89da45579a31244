// Encoding a 10,000-instruction engine program from its text form and decoding it back to
// text, in the mix of a policy program: families of triggers, correlations with operators,
// variables and branches.
#include <benchmark/benchmark.h>

#include <sstream>

#include "grindle/codec/TvsCodec.h"
#include "grindle/codec/TvsDecoder.h"
#include "grindle/codec/TvsPrinter.h"

namespace {

constexpr int cv_instructions = 10000;

// Each round writes five instructions, so 2,000 rounds make the 10,000; the procedure and end
// lines are not counted. The number in the trigger names, variables and labels makes them distinct
// per round, while "up" and "common" recur in every round, so the encoder meets both new and
// repeated texts.
std::string program() {
  std::string text = "procedure MAIN\n";
  for (int i = 0; i < cv_instructions / 5; ++i) {
    const std::string n = std::to_string(i);
    text += "  CreateTrigger trigger-id=\"r" + n + ".online\" trigger-description=\"resource " + n + " online\"\n";
    // The rank cycles through 0 to 15.
    text += "  CreateCorrelation trigger-id=\"r" + n + ".online\" correlation-id=\"up\" statemodel=TWO-STATE evaluationrank=" +
            std::to_string(i % 16) + "\n";
    text += "  AddCorrelationOperator trigger-id=\"r" + n +
            ".online\" correlation-id=\"up\" operators=[(0x100, \"OpState\", null, 1), (0x200, \"Nominal\", null, 2)]\n";
    text += "  SetVariable variables=[(\"v" + n + "\", " + n + ", \"text\"), (\"common\", 1, null)]\n";
    text += "  Branch condition=UNCONDITIONAL label-id=\"next" + n + "\"\n";
  }
  return text + "end\n";
}

ZelGrindle::TvsEncodeRequest request() {
  ZelGrindle::TvsEncodeRequest r;
  r.text = program();
  r.fileName = "bench.tvs";
  return r;
}

// The text is composed once, outside the timing; each iteration encodes it into a new vector.
void BM_EncodeTenThousandInstructions(benchmark::State &state) {
  const ZelGrindle::TvsEncodeRequest r = request();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::vector<unsigned char> vector = ZelGrindle::encodeTvs(r);
    bytes = vector.size();
    benchmark::DoNotOptimize(vector.data());
  }
  // The total over all iterations is divided by the elapsed time to give a rate, whereas
  // vector_bytes is reported as it stands, the size of the last encoding.
  state.counters["instructions/s"] = benchmark::Counter(double(cv_instructions) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["vector_bytes"] = double(bytes);
}
BENCHMARK(BM_EncodeTenThousandInstructions)->Unit(benchmark::kMillisecond);

// Encoding happens once before the loop. Each iteration builds a new decoder and a new stream, so
// the time covers decoding, printing and the copy that str() makes.
void BM_DecodeTenThousandInstructionsToText(benchmark::State &state) {
  const std::vector<unsigned char> vector = ZelGrindle::encodeTvs(request());
  for (auto _ : state) {
    std::ostringstream out;
    ZelGrindle::printTvs(ZelGrindle::TvsDecoder(vector.data(), vector.size()).decode(), out);
    benchmark::DoNotOptimize(out.str().size());
  }
  state.counters["instructions/s"] = benchmark::Counter(double(cv_instructions) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeTenThousandInstructionsToText)->Unit(benchmark::kMillisecond);

}  // namespace
