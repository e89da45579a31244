// One work item that changes one variable on each of 1,000 resources, each linked to a
// trigger with three correlations, evaluated to the fixed point; and the memory that a
// linked resource with its variables and results takes.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>
#include <vector>

#include "engine/model/ZelCorrelationOperators.h"
#include "engine/model/ZelResourceTrigger.h"
#include "engine/model/ZelStructure.h"
#include "engine/model/testing/TestBridge.h"

namespace {

using C = ZelTrigger::Correlation;

constexpr int cv_nResources = 1000;

struct Model {
  ZelStructure structure;
  TestContext context;
  std::vector<ZelResource *> resources;
  // Built from the structure's dictionary, so it must stay declared after the structure: members
  // are initialised in the order of declaration and destroyed in reverse.
  ZelImmStr x{"x", structure.dictionary()};

  Model() {
    ZelResource::Trigger *trigger = structure.createTrigger("T", "bench");
    const std::uint32_t operations[] = {C::opEquals, C::opGreater, C::opLesser};
    const char *ids[] = {"equals", "greater", "lesser"};
    // The three correlations use the same variable and number and differ only in the operation,
    // which is shifted past the low eight bits.
    for (int i = 0; i < 3; ++i)
      trigger->createCorrelation(ids[i], C::twoStateCorrelation, 0)
          ->addOperator(operations[i] << 8, "x", nullptr, 1, nullptr);
    for (int i = 0; i < cv_nResources; ++i) {
      ZelResource *resource = structure.createResource(("group/resource" + std::to_string(i)).c_str());
      resource->linkToTrigger(trigger, trigger->getId().getHandle(), nullptr);
      resources.push_back(resource);
    }
    // Evaluates the new links once, so that the timed loop starts from a settled model and
    // measures only the changes it makes.
    structure.evaluate(&context, 1);
  }
};

void BM_WorkItemChangingOneVariablePerResource(benchmark::State &state) {
  Model model;
  std::uint32_t value = 0;
  for (auto _ : state) {
    // Alternates 1, 0, 1, 0, so every iteration writes a value other than the one before and the
    // evaluation has a real change to work on for each resource.
    value ^= 1;
    for (ZelResource *resource : model.resources)
      resource->setVariable(model.x.getHandle(), value, static_cast<ZelImmStr::Handle *>(nullptr), nullptr);
    model.structure.evaluate(&model.context, 1);
  }
  state.counters["resources"] = cv_nResources;
}
BENCHMARK(BM_WorkItemChangingOneVariablePerResource)->Unit(benchmark::kMillisecond);

void BM_MemoryPerLinkedResource(benchmark::State &state) {
  for (auto _ : state) {
    const std::size_t before = mallinfo2().uordblks;
    // Made on the heap so that the model object itself falls between the two readings of allocated
    // bytes.
    auto *model = new Model;
    for (ZelResource *resource : model->resources)
      resource->setVariable(model->x.getHandle(), 1, static_cast<ZelImmStr::Handle *>(nullptr), nullptr);
    model->structure.evaluate(&model->context, 1);
    const std::size_t after = mallinfo2().uordblks;
    // The structure, the trigger and the resource list are shared out over the resources too:
    // growth of 2,000,000 bytes would be reported as 2,000 for each. The reading is taken before
    // the delete, while everything is still held.
    state.counters["bytes_per_resource"] = static_cast<double>(after - before) / cv_nResources;
    delete model;
  }
}
// One iteration is enough, since the result is a counter that each further iteration would
// overwrite; the time shown also covers building and deleting the model.
BENCHMARK(BM_MemoryPerLinkedResource)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
