// Binary work items of a policy's size through the engine facade, each timed to the fixed
// point at its end: one that defines 1,000 resources in 100 collocated groups whose
// floating members the binder places on fixed resources, and one that changes one member
// of each group, which the binder then places again.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/facade/Zel_KARVE.h"
#include "engine/facade/testing/FacadeBridge.h"
#include "engine/model/ZelLogic.h"
#include "grindle/codec/TvsCodec.h"
#include "platform/base/NodePath.h"

namespace {

constexpr int cv_nGroups = 100;
constexpr int cv_nMembers = 3;  // floating members of a group, each depending on the one before
constexpr int cv_nOptions = 2;  // fixed resources each floating member selects, on neighbouring nodes
constexpr int cv_nNodes = 10;
// The group, its floating members and their fixed options.
constexpr int cv_nResourcesPerGroup = 1 + cv_nMembers * (1 + cv_nOptions);

std::string group(int g) { return "G" + std::to_string(g); }
std::string member(int g, int m) { return "F" + std::to_string(g) + "_" + std::to_string(m); }
std::string option(int g, int m, int k) { return member(g, m) + "@" + std::to_string(k); }
std::string node(int n) { return "node" + std::to_string(n); }

std::string quoted(const std::string &text) { return "\"" + text + "\""; }
std::string relate(const char *relationship, const std::string &supporting) {
  return "  AddRelationship relationship-id=\"" + std::string(relationship) +
         "\" supporting-resource-id=" + quoted(supporting) + "\n";
}
std::string numbers(const std::string &assignments) { return "  SetNumVariable variables=[" + assignments + "]\n"; }

std::vector<unsigned char> encode(const std::string &body) {
  const std::string text = "procedure MAIN\n  UpdateConfiguration update-mode=PARTIAL config-source-id=\"Bench\"\n" +
                           body + "  CompleteConfiguration\nend\n";
  return ZelGrindle::encodeTvs({text, "bench.tvs", {}, {}, {}});
}

// The roles through which groups observe and automate their members, the nodes, then per
// group the fixed options on two neighbouring nodes (offline, as their agent would report
// them), the floating members selecting them, and the group over its members, queued for
// the binder.
std::vector<unsigned char> definingWorkItem() {
  std::ostringstream body;
  for (const char *role : {"GroupObserver", "GroupAutomater"})
    body << "  AddAgentRole role-id=" << quoted(role) << " shared=0 disconnect-order-id=0 required-trigger-id=null\n";
  for (int n = 0; n < cv_nNodes; ++n)
    body << "  CreateResource resource-id=" << quoted(node(n)) << "\n" << numbers("(\"resource/nature\", 32)");
  for (int g = 0; g < cv_nGroups; ++g) {
    for (int m = 0; m < cv_nMembers; ++m) {
      for (int k = 0; k < cv_nOptions; ++k)
        body << "  CreateResource resource-id=" << quoted(option(g, m, k)) << "\n"
             << numbers("(\"resource/nature\", 1), (\"status/observed\", 4)")
             << relate("RunsOn", node((g + k) % cv_nNodes));
      body << "  CreateResource resource-id=" << quoted(member(g, m)) << "\n"
           << numbers("(\"resource/nature\", 2), (\"status/desired\", 1)");
      for (int k = 0; k < cv_nOptions; ++k) body << relate("Selects", option(g, m, k));
      if (m > 0) body << relate("bind/DependsOn", member(g, m - 1));
    }
    body << "  CreateGroup group-type-id=\"Tolva\" group-resource-id=" << quoted(group(g)) << "\n"
         << numbers("(\"resource/nature\", 8), (\"group/constraint\", 1), (\"status/desired\", 1)");
    for (int m = 0; m < cv_nMembers; ++m) body << relate("bind/HasMember", member(g, m));
    body << "  Bind\n";
  }
  return encode(body.str());
}

// The first member of each group loses the option it was not placed on (`unused[g]`), or
// gets it back, and is bound anew: the binder takes up each group again and keeps it where
// it is.
std::vector<unsigned char> changingWorkItem(const std::vector<int> &unused, bool restore) {
  std::ostringstream body;
  for (int g = 0; g < cv_nGroups; ++g) {
    const std::string spare = option(g, 0, unused[g]);
    body << "  AddByName resource-id=[" << quoted(member(g, 0)) << "]\n";
    if (restore)
      body << relate("Selects", spare);
    else
      body << "  RemoveRelationship relationship-id=\"Selects\" supporting-resource-id=" << quoted(spare)
           << " includingsubrels=WITHOUT-SUBRELS\n";
    body << "  Unbind\n  Bind\n  ClearResourceSelection\n";
  }
  return encode(body.str());
}

// A facade with its engine lock held, under a node root of its own.
class Engine {
 public:
  Engine() {
    char pattern[] = "/tmp/bench-engine-XXXXXX";
    iv_root = mkdtemp(pattern);
    setenv(dorv_base::NODE_ROOT_ENV, iv_root.c_str(), 1);
    facade_bridge::reset();
    iv_karve = std::make_unique<Zel_KARVE>();
    iv_karve->ObtainLock(1);
  }
  ~Engine() {
    while (AgentOrder *order = iv_karve->agentQueue().dequeueOrder()) delete order;
    iv_karve->ReleaseLock();
    iv_karve.reset();
    unsetenv(dorv_base::NODE_ROOT_ENV);
    std::filesystem::remove_all(iv_root);
  }
  Engine(const Engine &) = delete;
  Engine &operator=(const Engine &) = delete;

  // Runs the work item (a copy: the facade changes it in place) to its end.
  int execute(std::vector<unsigned char> vector) {
    char *response = nullptr;
    unsigned length = 0;
    const int rc = iv_karve->executeWorkitem(reinterpret_cast<char *>(vector.data()),
                                             static_cast<unsigned>(vector.size()), &response, &length);
    delete[] response;
    return rc;
  }

  bool isBound(const std::string &name) const {
    const ZelResource *resource = iv_karve->findResource(name.c_str());
    return resource != nullptr &&
           resource->getVariable("status/binding") == std::uint32_t{ZelLogic::BindingStatus::Bit::Bound};
  }
  // The fixed options that the binder bound.
  int boundOptions() const {
    int bound = 0;
    for (int g = 0; g < cv_nGroups; ++g)
      for (int m = 0; m < cv_nMembers; ++m)
        for (int k = 0; k < cv_nOptions; ++k) bound += isBound(option(g, m, k));
    return bound;
  }
  // Per group, an option of its first member that the binder did not bind.
  std::vector<int> unusedOptions() const {
    std::vector<int> unused;
    for (int g = 0; g < cv_nGroups; ++g) unused.push_back(isBound(option(g, 0, 0)) ? 1 : 0);
    return unused;
  }

 private:
  std::string iv_root;
  std::unique_ptr<Zel_KARVE> iv_karve;
};

// Every floating member has one bound option.
constexpr int cv_nExpectedBound = cv_nGroups * cv_nMembers;

void reportCounters(benchmark::State &state, int rc, int bound) {
  if (rc != 0 || bound != cv_nExpectedBound)
    state.SkipWithError(("the work item ended with " + std::to_string(rc) + " and " + std::to_string(bound) +
                         " bound options")
                            .c_str());
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["resources"] = cv_nGroups * cv_nResourcesPerGroup + cv_nNodes;
  state.counters["rc"] = rc;
  state.counters["bound_options"] = bound;
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_DefiningWorkItem(benchmark::State &state) {
  const std::vector<unsigned char> item = definingWorkItem();
  int rc = 0;
  int bound = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto engine = std::make_unique<Engine>();
    state.ResumeTiming();
    rc = engine->execute(item);
    state.PauseTiming();
    bound = engine->boundOptions();
    engine.reset();
    facade_bridge::reset();
    state.ResumeTiming();
  }
  reportCounters(state, rc, bound);
}
BENCHMARK(BM_DefiningWorkItem)->Unit(benchmark::kMillisecond);

void BM_ChangingOneMemberPerGroup(benchmark::State &state) {
  Engine engine;
  if (engine.execute(definingWorkItem()) != 0) state.SkipWithError("the defining work item failed");
  const std::vector<int> unused = engine.unusedOptions();
  const std::vector<unsigned char> items[] = {changingWorkItem(unused, false), changingWorkItem(unused, true)};
  int rc = 0;
  int bound = 0;
  std::size_t parity = 0;
  for (auto _ : state) {
    rc = engine.execute(items[parity]);
    parity ^= 1;
    state.PauseTiming();
    bound = engine.boundOptions();
    facade_bridge::reset();
    state.ResumeTiming();
  }
  reportCounters(state, rc, bound);
}
BENCHMARK(BM_ChangingOneMemberPerGroup)->Unit(benchmark::kMillisecond);

}  // namespace
