// One work item that selects 1,000 resources and filters them by a text variable and by
// name, each filter a pattern matched against every selected resource: the patterns are
// compiled once per context, not once per resource.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/interpreters/ZelUpdaterContext.h"
#include "engine/interpreters/ZelUpdaterInterpreter.h"
#include "engine/language/PCode.h"
#include "engine/model/ZelGlobalProcedure.h"
#include "engine/model/ZelStructure.h"
#include "grindle/codec/TvsCodec.h"

namespace {

constexpr int cv_nResources = 1000;

struct Engine {
  ZelPart::Request requestPart;
  ZelStructure structure;
  ZelUpdaterInterpreter interpreter;
  std::unique_ptr<ZelUpdaterInterpreter::Context> context;
  std::vector<unsigned char> vector;
  std::unique_ptr<ZelDataVector::InpMsg> reader;

  // Loads the program once, outside the measured loop, so that an iteration pays for execution and
  // not for encoding or preprocessing.
  Engine() {
    ZelPCode::setupExecutive();
    ZelPCode::setupPreprocessor();
    for (int i = 0; i < cv_nResources; ++i)
      structure.createResource(("group/resource" + std::to_string(i)).c_str())
          ->setVar("state", 1, i % 2 == 0 ? "online" : "offline");
    context = std::make_unique<ZelUpdaterInterpreter::Context>(&interpreter);
    // Of the numbers 0 to 999, the even ones are online and pass "^on", and those ending in 0 or 5
    // pass the name filter; together they leave the 100 that end in 0.
    vector = ZelGrindle::encodeTvs({R"(procedure MAIN
  AddByName resource-id=["group/*"]
  FilterByTxtVariable variables=[("state", "^on")]
  FilterByResourceName resource-id-filter=["resource[0-9]*[05]$"]
end
)",
                                    "bench.tvs",
                                    {},
                                    {},
                                    {}});
    reader = std::make_unique<ZelDataVector::InpMsg>(&structure.dictionary(),
                                                     ZelGlobalProcedure::Factory::cv_pProcedureFactory);
    reader->setListing(nullptr);
    reader->preprocess(context.get(), vector.data(), vector.size(), "bench");
  }
  // Context and reader are released by hand because members are otherwise destroyed after the
  // destructor's body, which would be after the cleanup calls. The context goes first, as it has
  // run procedures that the reader holds.
  ~Engine() {
    context.reset();
    reader.reset();
    ZelPCode::cleanupPreprocessor();
    ZelPCode::cleanupExecutive();
  }
};

void BM_SelectAndFilterThousandResources(benchmark::State &state) {
  Engine engine;
  for (auto _ : state) {
    // Each iteration starts from a reset context, so that selections do not carry over from the
    // run before.
    engine.context->reset();
    engine.context->runMain(*engine.reader);
    benchmark::DoNotOptimize(engine.context->getNumberOfSelectedResources());
  }
  // Both counters are read after the loop: the selection is that of the last run, and the patterns
  // are those the context holds after all runs, so a number that grew with the iterations would
  // show repeated compiling.
  state.counters["selected"] = engine.context->getNumberOfSelectedResources();
  state.counters["patterns"] = static_cast<double>(engine.context->patterns().size());
}
BENCHMARK(BM_SelectAndFilterThousandResources)->Unit(benchmark::kMicrosecond);

}  // namespace
