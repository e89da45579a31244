#pragma once
// The engine with the policy for the policy's benches: the nodes and trees defined, every
// fixed resource and constituent reported with the state it was defined with, the world
// answering orders, and the cluster settled. settle() runs sequences until nothing moves;
// passesSince() sums the evaluation passes of the sequences from a given one on. The
// bench program links the driver it runs through (PolicyDriver.h).
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "policy/replay/PolicyDriver.h"
#include "policy/replay/WorldSimulator.h"

namespace policy_bench {

using namespace bridge_replay;

class PolicyCluster {
 public:
  static constexpr unsigned cv_uRoundCap = 60;

  // The policy of this tree, or the program that POLICY_BENCH_SOURCE names (to compare
  // another version of it), encoded with `definitions` as vendle's "-S" gives them.
  PolicyCluster(const std::vector<NodeConfig> &nodes, const std::vector<GroupConfig> &trees,
                const std::vector<std::string> &definitions = {}) {
    const char *source = std::getenv("POLICY_BENCH_SOURCE");
    if (iv_replay.loadEngineFile(PolicyDriver::encodeProgram(source != nullptr ? source : POLICY_SOURCE,
                                                             definitions)) != RC_OK)
      throw std::runtime_error("the policy did not load");
    iv_replay.startEngine(nodes);
    iv_replay.syncTrees(trees);
    iv_world = std::make_unique<WorldSimulator>(iv_replay);
    for (const GroupConfig &tree : trees)
      for (const ResourceConfig &resource : tree.resources)
        for (const std::string &node : resource.nodes) {
          const std::string name = resource.type == ResourceType::Fixed ? resource.name : resource.name + "@" + node;
          iv_world->setState(name, resource.state);
          iv_replay.reportState(name, resource.state);
        }
    settle();
  }

  void settle() {
    iv_world->runToQuiescence(cv_uRoundCap);
    if (!iv_world->quiescent()) throw std::runtime_error("no quiescence");
  }
  std::size_t sequences() const { return iv_replay.sequences().size(); }
  std::uint64_t passesSince(std::size_t first) const {
    std::uint64_t passes = 0;
    for (std::size_t s = first; s < iv_replay.sequences().size(); ++s) passes += iv_replay.sequences()[s].evaluationPasses;
    return passes;
  }
  // The node on which one of the resource's constituents runs; empty when none does.
  std::string nodeOf(const std::string &floating, int nodes) const {
    for (int n = 1; n <= nodes; ++n)
      if (iv_world->state(floating + "@n" + std::to_string(n)) == WQT_OPSTATE_ONLINE) return "n" + std::to_string(n);
    return {};
  }

  PolicyDriver &replay() { return iv_replay; }
  WorldSimulator &world() { return *iv_world; }

 private:
  std::unique_ptr<PolicyDriver> iv_driver = makePolicyDriver();
  PolicyDriver &iv_replay = *iv_driver;
  std::unique_ptr<WorldSimulator> iv_world;
};

inline std::vector<NodeConfig> nodes(int count) {
  std::vector<NodeConfig> made;
  for (int n = 1; n <= count; ++n) made.emplace_back("n" + std::to_string(n));
  return made;
}

}  // namespace policy_bench
