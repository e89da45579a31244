// The start-up reading of 500 stored equivalencies, each of two fixed resources the daemon
// knows, on a lone master holding the real registry: every row read, verified and built
// into the model with its members.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "daemon/core/testing/EquivalencyStore.h"
#include "daemon/core/testing/ModelTeardown.h"
#include "daemon/model/ClassInfo.h"
#include "daemon/model/Resource.h"
#include "daemon/peer/PeerVersions.h"

namespace {

constexpr wqt_resource_class_id_t MEMBER_CLASS = 0x30;
constexpr uint32_t EQUIVALENCIES = 500;

class StoredEquivalencies : public core_testing::EquivalencyStore {
 public:
  StoredEquivalencies() {
    gActiveTOLVA_VN = 0x01020007;
    memberClass.setMyClass(true);
    central.mapInsert(MEMBER_CLASS, &memberClass);
    central.mapInsert("VEK.Test", &memberClass);
    defaultNodes = new Equivalency(central.modelHost(), nullptr, "defaultNodeList", "VEK.PeerNode", nullptr, ANY, 1,
                                   nullptr, nullptr);
    defaultNodes->setTOLVAObj(true);
    central.setDefaultEqu(defaultNodes);
    members();
    for (uint32_t i = 0; i < EQUIVALENCIES; ++i) define(i);
  }
  ~StoredEquivalencies() {
    forget();
    undefineModel(central, defaultNodes);
    central.setDefaultEqu(nullptr);
    defaultNodes->deleteSelf();
    for (ResBase *resource : central.snapshot(LISTMGDRSRC)) resource->deleteSelf();
  }

  // A new start: no equivalency in the model, the members known again.
  void forget() {
    for (ResBase *equivalency : central.snapshot(LISTEQU))
      if (equivalency != defaultNodes) equivalency->objUnDef(false);
    members();
  }
  int loaded() { return central.getCount(LISTEQU) - 1; }

 private:
  // Two fixed members per equivalency, known to the model unless already known.
  void members() {
    for (uint64_t serial = 1; serial <= 2 * EQUIVALENCIES; ++serial) {
      zv_resource_handle_t handle{};
      cu_make_rsrc_hndl_1(MEMBER_CLASS, 1, 1, serial, &handle);
      if (central.findRsrcByRH(LISTMGDRSRC, &handle) != nullptr) continue;
      auto *resource = new Resource(central.modelHost(), nullptr, nullptr, &handle, 1, &memberClass, RESOURCE, nullptr,
                                    false, ANYPOLICY, nullptr, nullptr);
      resource->setType(WQT_TYPE_FIXED);
      if (handles.size() < 2 * EQUIVALENCIES) handles.push_back(handle);
    }
  }
  void define(uint32_t index) {
    defineListed("eq" + std::to_string(index), "VEK.Test", {handles[2 * index], handles[2 * index + 1]});
  }

  ClassInfo memberClass{MEMBER_CLASS, MC_RSRC_CLASS_HAS_CTRL_INTERFACE, "VEK.Test", &central.directory()};
  Equivalency *defaultNodes = nullptr;
  std::vector<zv_resource_handle_t> handles;
};

void BM_EquivalencyStartUpLoad(benchmark::State &state) {
  StoredEquivalencies stored;
  for (auto _ : state) {
    state.PauseTiming();
    stored.forget();
    state.ResumeTiming();
    stored.load();
  }
  if (stored.loaded() != static_cast<int>(EQUIVALENCIES)) state.SkipWithError("not every equivalency was loaded");
  state.counters["equivalencies"] = EQUIVALENCIES;
}
BENCHMARK(BM_EquivalencyStartUpLoad)->Unit(benchmark::kMillisecond);

}  // namespace
