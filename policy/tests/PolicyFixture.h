#pragma once
// The policy program driven through this program's driver (PolicyDriver.h): the program of this folder loaded as
// the daemon loads its engine file, the engine started on the given nodes, and after every
// sequence the invariants checked and the orders returned as "role:id@resource".
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "policy/replay/PolicyDriver.h"
#include "policy/replay/PolicyInvariants.h"
#include "policy/replay/WorldSimulator.h"

namespace policy_test {

using namespace bridge_replay;

inline std::string policySource(const char *name = "TOLVA_LOGIC.tvs") {
  return (std::filesystem::path(__FILE__).parent_path().parent_path() / name).string();
}

class PolicyFixture : public ::testing::Test {
 protected:
  void start(const std::vector<NodeConfig> &nodes = {{"n1"}}) {
    ASSERT_EQ(replay.loadEngineFile(PolicyDriver::encodeProgram(policySource())), RC_OK);
    ASSERT_LE(replay.mainResult(), 4);
    ASSERT_EQ(replay.startEngine(nodes), RC_OK);
  }
  // Ends the sequence; the orders it harvested, sorted (orders of one sequence are all
  // sent at once), the invariants checked.
  std::vector<std::string> end() {
    last = replay.endSequence();
    EXPECT_EQ(invariants.check(replay), std::vector<std::string>{});
    EXPECT_EQ(replay.endSequenceResult(), RC_OK);
    return sorted(described(last));
  }
  // Only the orders to resource managers.
  std::vector<std::string> orders() {
    std::vector<std::string> all = end();
    std::erase_if(all, [](const std::string &o) { return o.rfind("ClusterManager:", 0) != 0; });
    return all;
  }
  static std::vector<std::string> sorted(std::vector<std::string> orders) {
    std::sort(orders.begin(), orders.end());
    return orders;
  }
  // The harvested order of that role and id for the resource; fails the test when missing.
  const HarvestedOrder &order(const std::string &role, std::uint32_t id, const std::string &reference) {
    const std::string name = replay.engineName(reference);
    for (const HarvestedOrder &o : last)
      if (o.role == role && o.orderId == id && o.resource == name) return o;
    ADD_FAILURE() << "no order " << role << ":" << id << "@" << name;
    static const HarvestedOrder none;
    return none;
  }
  std::string on(const std::string &reference) { return "ClusterManager:1@" + replay.engineName(reference); }
  std::string off(const std::string &reference) { return "ClusterManager:2@" + replay.engineName(reference); }
  std::string reset(const std::string &reference) { return "ClusterManager:4@" + replay.engineName(reference); }
  std::string report(const std::string &group) { return "CMObserver:1@" + replay.engineName(group); }
  std::uint32_t var(const std::string &reference, const char *name) { return replay.variable(reference, name); }
  // Each member of the tree (nested groups too) reports the state it was defined with, as its
  // manager would, and the world knows it.
  void reportMembers(const GroupConfig &group, WorldSimulator &world) {
    for (const ResourceConfig &r : group.resources)
      for (const std::string &node : r.nodes) {
        const std::string name = r.type == ResourceType::Fixed ? r.name : r.name + "@" + node;
        world.setState(name, r.state);
        ASSERT_EQ(replay.reportState(name, r.state), RC_OK);
      }
    for (const GroupConfig &nested : group.groups) reportMembers(nested, world);
  }

  std::unique_ptr<PolicyDriver> driver = makePolicyDriver();
  PolicyDriver &replay = *driver;
  PolicyInvariants invariants;
  std::vector<HarvestedOrder> last;
};

}  // namespace policy_test
