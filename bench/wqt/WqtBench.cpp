// Event fan-out of the WQT server's evaluator: 1,000 resources of one class, three
// registrations by selection (as three sessions would make them), and one attribute
// change of one resource evaluated against all of them.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/wqt/WqtEventEvaluator.h"

namespace {

using namespace dorv_wqt;

WqtAttr uintAttr(const std::string &name, uint32_t value) { return {name, -1, WqtValue::of_uint32(value)}; }
WqtAttr textAttr(const std::string &name, const std::string &value) { return {name, -1, WqtValue::of_text(value)}; }

struct FanOut {
  WqtEventEvaluator evaluator;
  std::vector<zv_resource_handle_t> handles;

  FanOut() {
    evaluator.defineClass({"VEK.Test",
                           {{"Name", ZV_CHAR_PTR, {}}, {"Group", ZV_CHAR_PTR, {}}, {"OpState", ZV_UINT32, {}}}});
    std::vector<WqtEvent> ignored;
    for (uint64_t i = 0; i < 1000; ++i) {
      zv_resource_handle_t h;
      cu_make_rsrc_hndl_1(0x12, 0, 0, i + 1, &h);
      evaluator.defineResource("VEK.Test", h, "node1",
                               {textAttr("Name", "r" + std::to_string(i)), textAttr("Group", i % 2 ? "odd" : "even"),
                                uintAttr("OpState", 2)},
                               ignored);
      handles.push_back(h);
    }
    const char *selections[] = {"", "Group==\"odd\"", "Name=~\"^r1\""};
    char name[] = "Name";
    mc_registration_id_t id = 0;
    for (const char *select : selections) {
      evaluator.addRegistration(++id, {MC_REG_OPTS_IMMED_EVAL, "VEK.Test", select, {}, {name}, "OpState!=OpState@P", ""},
                                ignored);
    }
  }
};

// One OpState change of one resource: the events of every registration that selects it.
void BM_EventFanOutOneChange(benchmark::State &state) {
  FanOut f;
  uint32_t opstate = 1;
  size_t events = 0;
  for (auto _ : state) {
    std::vector<WqtEvent> out;
    f.evaluator.changeResource(f.handles[101], {uintAttr("OpState", opstate)}, out);
    opstate = opstate == 1 ? 2 : 1;
    events += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["events/change"] = benchmark::Counter(static_cast<double>(events) / static_cast<double>(state.iterations()));
  state.counters["events/s"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EventFanOutOneChange)->Unit(benchmark::kMicrosecond);

// Changes spread over all resources, for the sustained event rate.
void BM_EventFanOutSustained(benchmark::State &state) {
  FanOut f;
  size_t events = 0, next = 0;
  uint32_t opstate = 1;
  for (auto _ : state) {
    std::vector<WqtEvent> out;
    f.evaluator.changeResource(f.handles[next], {uintAttr("OpState", opstate)}, out);
    if (++next == f.handles.size()) {
      next = 0;
      opstate = opstate == 1 ? 2 : 1;
    }
    events += out.size();
  }
  state.counters["events/s"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EventFanOutSustained)->Unit(benchmark::kMicrosecond);

}  // namespace
