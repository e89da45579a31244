// The verifications at configuration size, on classes and resources the daemon already
// knows (no WQT exchange): a new relationship of a source with 1,000 relationships, the
// circular check along a chain of 1,000 STARTAFTER relationships, and an equivalency of
// 1,000 listed members.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/daemon/Configuration.h"
#include "daemon/model/RelationshipChecks.h"
#include "daemon/support/OmbrelClassDefs.h"

namespace {

using bench_daemon::Configuration;

// A configuration whose member classes need no query: the handle checks answer without
// asking the platform (the class maps hold them as the daemon holds its own classes).
std::unique_ptr<Configuration> knownClasses() {
  auto world = std::make_unique<Configuration>();
  world->central.setHasClsInfo(true);
  for (const std::unique_ptr<ClassInfo> &info : world->classes) info->setMyClass(true);
  return world;
}

// The last member class starts after no other: its resources get no default relationships.
constexpr int PLAIN_CLASS = bench_daemon::CLASSES - 1;

void release(cu_error_t *error) {
  if (error != nullptr) cu_rel_error_1(error);
}

void BM_VerifyRelationshipOfBusySource(benchmark::State &state) {
  auto world = knownClasses();
  world->discover(1002, nullptr, PLAIN_CLASS);
  RG *home = world->group(world->allNodes());
  std::vector<Resource *> members;
  for (int i = 0; i < 1002; ++i) members.push_back(world->resource(home));
  Resource *source = members[0];
  for (int i = 1; i <= 1000; ++i) world->relationship(source, members[i], STARTAFTER);
  zv_array_t *targets = cu_new_array_1(1);
  targets->elements[0].handle = members[1001]->getRsrcHndl();
  for (auto _ : state) {
    ResList collected;
    Resource *found = nullptr;
    cu_error_t *error = world->central.verifyRelObj(source->getRsrcHndl(), targets, STARTAFTER, NOCONDITION, "new",
                                                    collected, found, nullptr, false, false);
    if (error != nullptr) state.SkipWithError(cu_get_errmsg_1(error));
    release(error);
  }
  std::free(targets);
  state.counters["relationships"] = 1000;
}
BENCHMARK(BM_VerifyRelationshipOfBusySource)->Unit(benchmark::kMillisecond);

void BM_CircularCheckAlongAChain(benchmark::State &state) {
  auto world = knownClasses();
  world->discover(1002, nullptr, PLAIN_CLASS);
  RG *home = world->group(world->allNodes());
  std::vector<Resource *> chain;
  for (int i = 0; i < 1001; ++i) chain.push_back(world->resource(home));
  for (int i = 0; i < 1000; ++i) world->relationship(chain[i], chain[i + 1], STARTAFTER);
  Resource *newcomer = world->resource(home);
  for (auto _ : state) {
    // The walk follows the whole chain and does not come back to the new source.
    const bool circular = chkCirRel(newcomer, STARTAFTER, NOCONDITION, {chain.front()});
    if (circular) state.SkipWithError("a chain is not circular");
    benchmark::DoNotOptimize(circular);
  }
  state.counters["relationships"] = 1000;
}
BENCHMARK(BM_CircularCheckAlongAChain)->Unit(benchmark::kMillisecond);

void BM_VerifyEquivalencyOfKnownMembers(benchmark::State &state) {
  auto world = knownClasses();
  ClassInfo &memberClass = *world->classes[0];
  std::vector<zv_resource_handle_t> handles;
  for (uint32_t i = 0; i < 1000; ++i) {
    Node *node = world->nodes[i % bench_daemon::NODES];
    handles.push_back(bench_daemon::handleOf(memberClass.getClassId(), 50000 + i, node->getNodeID()));
    auto *member = new Resource(world->central.modelHost(), nullptr, nullptr, &handles.back(), 1, &memberClass,
                                RESOURCE, nullptr, false, ANYPOLICY, nullptr, nullptr);
    member->setNode(node);
  }
  zv_array_t *members = cu_new_array_1(static_cast<uint32_t>(handles.size()));
  for (size_t i = 0; i < handles.size(); ++i) members->elements[i].handle = &handles[i];
  for (auto _ : state) {
    ResList collected;
    cu_error_t *error =
        world->central.verifyEquObj("E", nullptr, members, nullptr, ANY, 1, collected, nullptr, false, false);
    if (error != nullptr || collected.size() != handles.size()) state.SkipWithError("the members do not verify");
    release(error);
  }
  std::free(members);
  state.counters["members"] = 1000;
}
BENCHMARK(BM_VerifyEquivalencyOfKnownMembers)->Unit(benchmark::kMillisecond);

}  // namespace
