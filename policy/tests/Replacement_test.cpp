// Placement again when something comes back: a group wanted online that could not be placed
// is placed when the number of nodes up changes or a supporter of its member becomes
// usable; nothing else is placed anew for it, and nothing that runs moves (no failback).
#include <functional>

#include "policy/tests/PolicyFixture.h"

namespace policy_test {
namespace {

using Strings = std::vector<std::string>;

struct Change {
  const char *name;
  std::vector<NodeConfig> nodes;
  bool interfaces;   // f DependsOn an equivalency of two network interfaces, first Unknown
  bool wanted;       // rg1 nominally online
  bool locked;       // an operator lock on rg1 while the change comes, removed after it
  std::function<void(WorldSimulator &, PolicyDriver &)> change;
  Strings orders;    // "f@n2": the onlines that follow (after the unlock)
};

void PrintTo(const Change &c, std::ostream *os) { *os << c.name; }

class Replacement : public PolicyFixture, public ::testing::WithParamInterface<Change> {};

TEST_P(Replacement, PlacesWhatCouldNotBePlacedOnlyWhenSomethingComesBack) {
  const Change &c = GetParam();
  start(c.nodes);
  GroupConfig rg1{"rg1", c.wanted ? 1u : 2u, {floating("f", {"n1", "n2"})}};
  rg1.resources[0].state = WQT_OPSTATE_OFFLINE;
  if (c.interfaces) {
    rg1.outside = {interface("eth", "n1", WQT_OPSTATE_UNKNOWN), interface("eth", "n2", WQT_OPSTATE_UNKNOWN)};
    rg1.equivalencies = {{"eqv", {"eth@n1", "eth@n2"}}};
    rg1.relationships = {{"f", Relation::DEPENDSON, {"eqv"}}};
  }
  ASSERT_EQ(replay.syncTrees({rg1}), RC_OK);
  WorldSimulator world(replay);
  for (const NodeConfig &node : c.nodes)
    if (node.state == NODE_DOWN) world.nodeDown(node.name, false);
  reportMembers(rg1, world);
  world.runToQuiescence(20);
  if (c.locked) {
    ASSERT_EQ(replay.lockResource("rg1", true), RC_OK);
  }
  c.change(world, replay);
  auto onlinesToQuiescence = [&] {
    Strings onlines;
    for (const std::vector<HarvestedOrder> &round : world.runToQuiescence(20))
      for (const HarvestedOrder &o : round)
        if (o.role == "ClusterManager" && o.orderId == 1) onlines.push_back(o.describe());
    return onlines;
  };
  Strings onlines = onlinesToQuiescence();
  if (c.locked) {
    EXPECT_EQ(onlines, Strings{});
    for (const char *constituent : {"f@n1", "f@n2"})
      EXPECT_NE(var(constituent, "status/binding"), 2u) << "nothing of a locked tree is placed anew";
    ASSERT_EQ(replay.unlockResource("rg1", true), RC_OK);
    onlines = onlinesToQuiescence();
  }
  Strings expected;
  for (const std::string &constituent : c.orders) expected.push_back(on(constituent));
  EXPECT_EQ(onlines, expected);
  EXPECT_TRUE(world.quiescent());
  EXPECT_EQ(world.violations(), Strings{});
}

void nodeUp(WorldSimulator &world, PolicyDriver &) { world.nodeUp("n2"); }
void interfacesUp(WorldSimulator &world, PolicyDriver &replay) {
  for (const char *eth : {"eth@n1", "eth@n2"}) {
    world.setState(eth, WQT_OPSTATE_ONLINE);
    replay.reportState(eth, WQT_OPSTATE_ONLINE);
  }
}

const std::vector<NodeConfig> bothDown = {{"n1", NODE_DOWN}, {"n2", NODE_DOWN}};
const std::vector<NodeConfig> node2Down = {{"n1"}, {"n2", NODE_DOWN}};

INSTANTIATE_TEST_SUITE_P(
    Changes, Replacement,
    ::testing::Values(Change{"ANodeComesUp", bothDown, false, true, false, nodeUp, {"f@n2"}},
                      Change{"ANodeComesUpForAGroupNotWanted", bothDown, false, false, false, nodeUp, {}},
                      Change{"ANodeComesUpWhileTheTreeIsLocked", bothDown, false, true, true, nodeUp, {"f@n2"}},
                      Change{"AnotherNodeGoesDown", bothDown, false, true, false,
                             [](WorldSimulator &world, PolicyDriver &) { world.nodeDown("n1", false); }, {}},
                      Change{"ANodeComesUpWhileTheGroupRuns", node2Down, false, true, false, nodeUp, {}},
                      Change{"ItsSupporterIsUsableAgain", {{"n1"}, {"n2"}}, true, true, false, interfacesUp, {"f@n1"}},
                      Change{"ItsSupporterIsUsableAgainWhileLocked", {{"n1"}, {"n2"}}, true, true, true, interfacesUp, {"f@n1"}}),
    [](const ::testing::TestParamInfo<Change> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace policy_test
