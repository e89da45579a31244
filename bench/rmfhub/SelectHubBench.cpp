// Select strings over 10,000 resources of the test resource manager's class through dorvd
// on three nodes: a query with a pattern, and the costliest query that the bounds of
// select strings allow (four patterns of the largest program RE2 accepts and 60 more
// comparisons), whose time is the longest that one request holds dorvd's loop with that
// many resources; and in-process, the compile of the costliest pattern with the memory its
// compiled form keeps.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "bench/rmfhub/ManagedCluster.h"
#include "platform/rmf/RMHubRequester.h"
#include "platform/rmf/testing/SampleClass.h"
#include "platform/wqt/RMACSessionV1.h"
#include "platform/wqt/WqtBlockingCalls.h"
#include "platform/wqt/WqtEventEvaluator.h"
#include "platform/wqt/WqtHubTransport.h"

namespace {

constexpr size_t kResources = 10000;
// The largest program of its kind within the memory bound of a pattern.
const std::string kCostliestPattern = "((abcdefghij|klmnopqrst){90}){10}";

std::string costliestSelect() {
  std::string select;
  for (int i = 0; i < 4; ++i) select += "Name =~ \"" + kCostliestPattern + "\" || ";
  for (int i = 0; i < 59; ++i) select += "Name == \"r" + std::to_string(i) + "x\" || ";
  return select + "Name == \"none\"";
}

// The cluster with its resources and a session of node1.
class Populated {
 public:
  Populated() {
    auto hub = cluster_.connect("bench-define");
    dorv_rmf2v::RMHubRequester requester(*hub);
    for (size_t i = 0; i < kResources; ++i) {
      const std::string name = "r" + std::to_string(i);
      std::vector<dorv_rmf2v::RMAnswer> a = requester.send("node1", rmf_test::defineRequest(name.c_str()));
      if (a.size() != 1 || a[0].errorId() != 0) throw std::runtime_error("define failed");
    }
    session_ = std::make_unique<RMACSessionV1>(
        std::make_unique<dorv_wqt::WqtHubTransport>(cluster_.connect("bench-select", "node1")));
    // Every resource is reported to dorvd before the first measurement: the last one last.
    const std::string last = "Name == \"r" + std::to_string(kResources - 1) + "\"";
    while (query(last) < 1) {
    }
  }
  // The resources the query selects.
  size_t query(const std::string &select) {
    mc_query_rsp_t *rows = nullptr;
    uint32_t count = 0;
    char name[] = "Name";
    char *names[] = {name};
    if (mc_query_p_select_bp_1(session_.get(), &rows, &count, "Rmf.Sample", select.c_str(), names, 1) != 0)
      throw std::runtime_error("query failed");
    size_t found = 0;
    for (uint32_t i = 0; i < count; ++i) found += rows[i].mc_error.mc_errnum == 0 ? 1 : 0;
    mc_free_response_1(rows);
    return found;
  }

 private:
  rmfhub_bench::ManagedCluster cluster_;
  std::unique_ptr<RMACSessionV1> session_;
};

Populated &populated() {
  static Populated shared;
  return shared;
}

void selectBench(benchmark::State &state, const std::string &select) {
  Populated &p = populated();
  size_t found = 0;
  for (auto _ : state) found = p.query(select);
  state.counters["selected"] = static_cast<double>(found);
}

// A pattern over every resource: 111 of 10,000 are selected.
void BM_SelectWithAPatternOf10000(benchmark::State &state) { selectBench(state, "Name =~ \"^r1.*5$\""); }
BENCHMARK(BM_SelectWithAPatternOf10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The costliest select string within the bounds: the longest block of dorvd's loop.
void BM_CostliestSelectOf10000(benchmark::State &state) { selectBench(state, costliestSelect()); }
BENCHMARK(BM_CostliestSelectOf10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The compile of the costliest pattern, kept by a registration as dorvd keeps it; the
// memory its compiled form holds.
void BM_CompileTheCostliestPattern(benchmark::State &state) {
  dorv_wqt::WqtEventEvaluator evaluator;
  evaluator.defineClass({"Rmf.Sample", {{"Name", ZV_CHAR_PTR, {}}}});
  std::vector<dorv_wqt::WqtEvent> ignored;
  size_t held = 0;
  mc_registration_id_t id = 0;
  for (auto _ : state) {
    const size_t before = mallinfo2().uordblks;
    const dorv_wqt::WqtError e = evaluator.addRegistration(
        ++id, {0, "Rmf.Sample", "Name =~ \"" + kCostliestPattern + "\"", {}, {}, "", ""}, ignored);
    if (e.number != 0) {
      state.SkipWithError(e.message.c_str());
      break;
    }
    held = std::max(held, mallinfo2().uordblks - before);
    evaluator.removeRegistration(id);
  }
  state.counters["bytes held"] = static_cast<double>(held);
}
BENCHMARK(BM_CompileTheCostliestPattern)->Unit(benchmark::kMillisecond);

}  // namespace
