// Registry costs the resource managers feel: a select over a resource table of 10,000 rows
// (target under 10 ms) and the apply and commit of a change buffer of 100 rows (target
// under 20 ms, the commit's synchronisation to disk included).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/registry/store/RMCreateTable.h"
#include "platform/registry/store/RMVerUpd.h"
#include "platform/registry/store/testing/RegistryFixture.h"

namespace {

using namespace dorv_registry_test;
using namespace dorv_rmf2v;

constexpr uint32_t CLASS_NUMBER = 7;
const RMVerUpdObject OBJECTS[] = {{RM_VERUPD_CLASS, CLASS_NUMBER, &TEST_CLASS}};

// The updater is declared after the tree, so it is built once the tree exists and destroyed before
// it; keep that order.
struct Node : RMVerUpdHost {
  explicit Node(const std::string &file) : tree(file), updater(OBJECTS, 1, this, "bench") {}
  RMTree *getTree() override { return &tree; }
  RMApplyObserver *getApplyObserver() override { return nullptr; }
  RMTree tree;
  RMVerUpd updater;
};

// Stores rows under handles 1 to `rows`, counting i from 0: odd i gets a web name, even i a db
// name, and the second node cycles through n0, n1 and n2. All rows go through one change buffer
// and one commit; clearing it at the end keeps them out of the next buffer a caller collects.
void fill(Node &node, uint32_t rows) {
  for (uint32_t i = 0; i < rows; ++i) {
    Values v;
    Values::row(v, i + 1, (i % 2 ? "web" : "db") + std::to_string(i), static_cast<int32_t>(i));
    v.texts(NODES, {"n1", "n" + std::to_string(i % 3)});
    const zv_resource_handle_t h = handle(i + 1);
    node.updater.addResource(CLASS_NUMBER, &h, v.data(), v.size(), nullptr);
  }
  node.updater.applyUpdates(node.updater.getUpdates());
  node.updater.commitUpdates();
  node.updater.clearUpdates();
}

void BM_SelectTenThousandRows(benchmark::State &state) {
  TempFolder folder;
  Node node(folder.file("registry.db"));
  fill(node, 10000);
  RMTable *table = RMCreateResourceTable(&node.tree, "/VEK/RegTest/Resources", RESOURCE_ATTRS, COLUMN_COUNT,
                                         "ResourceHandle", 0, 1);
  const char *names[] = {"ResourceHandle"};
  size_t found = 0;
  for (auto _ : state) {
    // Row i = 5003 meets all three conditions: its count is 5003, its name web5003 and its second
    // node n2, as 5003 % 3 = 2.
    RMTable *result = table->select(names, 1, "Count >= 5000 && Name =~ \"^web\" && NodeNames |< \"n2\"");
    found = result->getRowCount();
    node.tree.closeTable(result);
  }
  state.counters["rows_found"] = static_cast<double>(found);
  node.tree.closeTable(table);
}
BENCHMARK(BM_SelectTenThousandRows)->Unit(benchmark::kMillisecond);

void BM_ApplyAndCommitHundredRows(benchmark::State &state) {
  TempFolder folder;
  Node node(folder.file("registry.db"));
  fill(node, 1000);
  int32_t round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++round;
    for (uint32_t i = 0; i < 100; ++i) {
      Values v;
      v.i32(COUNT, round).text(NAME, ("changed" + std::to_string(round)).c_str());
      // Handles 1, 11 and so on up to 991, all among the 1,000 rows stored by fill.
      const zv_resource_handle_t h = handle(i * 10 + 1);
      node.updater.chgResource(CLASS_NUMBER, &h, v.data(), v.size(), nullptr);
    }
    // Copied out before the updater is cleared, so that building the changes stays untimed and the
    // next round starts from an empty buffer.
    const std::string buffer = node.updater.getUpdates();
    node.updater.clearUpdates();
    state.ResumeTiming();
    node.updater.applyUpdates(buffer);
    node.updater.commitUpdates();
  }
}
BENCHMARK(BM_ApplyAndCommitHundredRows)->Unit(benchmark::kMillisecond);

}  // namespace
