// A move request on a group: what the daemon is told at each phase (the group's report with
// the phase and the request's token), the orders of each phase, and the notification of the
// request's removal that ends the move.
#include <cstdio>

#include "policy/tests/PolicyFixture.h"

namespace policy_test {
namespace {

using Strings = std::vector<std::string>;

class Move : public PolicyFixture {
 protected:
  // rg1 {f over n1, n2}, f running on n1; n2 up or down.
  void online(bool node2Up) {
    start({{"n1"}, {"n2", node2Up ? NODE_UP : NODE_DOWN}});
    ASSERT_EQ(replay.syncTrees({{"rg1", 1, {floating("f", {"n1", "n2"})}}}), RC_OK);
    for (const char *constituent : {"f@n1", "f@n2"})
      ASSERT_EQ(replay.reportState(constituent, WQT_OPSTATE_OFFLINE), RC_OK);
    ASSERT_EQ(orders(), Strings{on("f@n1")});
    reach("f@n1", WQT_OPSTATE_ONLINE);
    ASSERT_EQ(orders(), Strings{});
  }
  void reach(const char *constituent, wqt_opstate_t state) {
    ASSERT_EQ(replay.returnAction(ACCEPTED_RC, constituent, state == WQT_OPSTATE_ONLINE ? ACT_SEND_ONLINE : ACT_SEND_OFFLINE),
              RC_OK);
    ASSERT_EQ(replay.reportState(constituent, state), RC_OK);
  }
  void move(std::vector<std::string> nodes) {
    Request request;
    request.action = REQUEST_MOVE;
    request.nodes = std::move(nodes);
    request.hasToken = true;
    request.token[0] = 0x1a;
    request.token[2] = 0x77;
    ASSERT_EQ(replay.modifyAttrRequests("rg1", {request}), RC_OK);
  }
  // The sequence's orders to resource managers and the phase and token rg1 reported.
  void expectPhase(const Strings &managerOrders, std::uint32_t phase, const char *token) {
    const Strings all = end();
    Strings managed;
    for (const std::string &o : all)
      if (o.rfind("ClusterManager:", 0) == 0) managed.push_back(o);
    EXPECT_EQ(managed, sorted(managerOrders));
    ASSERT_NE(std::find(all.begin(), all.end(), report("rg1")), all.end()) << "phase " << phase;
    const HarvestedOrder &status = order("CMObserver", 1, "rg1");
    EXPECT_EQ(status.number("order/move/phase"), phase);
    EXPECT_EQ(status.text("request/desiredMove/token"), token);
  }
  // The notifications of the move request's removal on rg1 so far.
  std::size_t removals() {
    std::size_t count = 0;
    for (const RequestNotification &n : replay.notifications()) {
      char pointer[32];
      std::snprintf(pointer, sizeof pointer, "%p", n.object);
      count += pointer == replay.object("rg1").pointer && n.orderId == 2 && n.what == 0x40000000 &&
                       n.source == "Operator"
                   ? 1
                   : 0;
    }
    return count;
  }
};

TEST_F(Move, StopsPlacesAwayStartsAndEndsWithTheRequestsRemoval) {
  online(true);
  move({"n1"});
  expectPhase({off("f@n1")}, 4, "1a 0 77 0");
  EXPECT_EQ(var("rg1", "request/desiredMove"), 0x80000002u);
  reach("f@n1", WQT_OPSTATE_OFFLINE);
  expectPhase({on("f@n2")}, 0x10, "1a 0 77 0");
  EXPECT_EQ(removals(), 0u);
  reach("f@n2", WQT_OPSTATE_ONLINE);
  expectPhase({}, 1, "");
  EXPECT_EQ(var("rg1", "request/desiredMove"), 0u);
  EXPECT_EQ(removals(), 1u);
  EXPECT_EQ(orders(), Strings{});
}

TEST_F(Move, WithNoOtherPlaceBacksOutWhereItWas) {
  online(false);
  move({});
  expectPhase({off("f@n1")}, 4, "1a 0 77 0");
  reach("f@n1", WQT_OPSTATE_OFFLINE);
  expectPhase({on("f@n1")}, 0x40, "");
  EXPECT_EQ(removals(), 1u) << "the request goes with the backout";
  reach("f@n1", WQT_OPSTATE_ONLINE);
  expectPhase({}, 1, "");
  EXPECT_EQ(orders(), Strings{});
}

// The phases of a move for each kind of node list, each reached once, in order.
struct Phases {
  const char *name;
  std::vector<std::string> nodes;  // the move's node list; none: where the group runs
  bool node2Up;
  bool running;
  std::vector<std::uint32_t> phases;  // reported after the move, each change once
  const char *runsOn;                 // where f runs at the end, or null
  bool unknownNode = false;           // the list names a node the daemon does not know
};

void PrintTo(const Phases &c, std::ostream *os) { *os << c.name; }

class MovePhases : public PolicyFixture, public ::testing::WithParamInterface<Phases> {};

TEST_P(MovePhases, EndWithTheRequestRemoved) {
  const Phases &c = GetParam();
  start({{"n1"}, {"n2", c.node2Up ? NODE_UP : NODE_DOWN}});
  GroupConfig rg1{"rg1", c.running ? 1u : 2u, {floating("f", {"n1", "n2"})}};
  rg1.resources[0].state = WQT_OPSTATE_OFFLINE;
  ASSERT_EQ(replay.syncTrees({rg1}), RC_OK);
  WorldSimulator world(replay);
  reportMembers(rg1, world);
  world.runToQuiescence(20);
  Request request;
  request.action = REQUEST_MOVE;
  request.nodes = c.nodes;
  // Through the daemon's model the request layer refuses an unknown node: no move starts.
  const bool refused = c.unknownNode && replay.throughDaemonModel();
  ASSERT_EQ(replay.modifyAttrRequests("rg1", {request}), refused ? RC_NOGO : RC_OK);
  std::vector<std::uint32_t> phases;
  std::uint32_t last = 1;
  for (const std::vector<HarvestedOrder> &round : world.runToQuiescence(20))
    for (const HarvestedOrder &o : round)
      if (o.describe() == report("rg1") && o.number("order/move/phase") != last)
        phases.push_back(last = o.number("order/move/phase"));
  EXPECT_TRUE(world.quiescent());
  EXPECT_EQ(world.violations(), Strings{});
  EXPECT_EQ(phases, refused ? std::vector<std::uint32_t>{} : c.phases);
  EXPECT_EQ(var("rg1", "request/desiredMove"), 0u);
  for (const char *node : {"n1", "n2"}) {
    const bool here = c.runsOn != nullptr && std::string(c.runsOn) == node;
    EXPECT_EQ(world.state(std::string("f@") + node), here ? WQT_OPSTATE_ONLINE : WQT_OPSTATE_OFFLINE) << node;
  }
}

INSTANTIATE_TEST_SUITE_P(
    NodeLists, MovePhases,
    ::testing::Values(Phases{"AwayFromItsNode", {"n1"}, true, true, {4, 0x10, 1}, "n2"},
                      Phases{"AwayFromWhereItRuns", {}, true, true, {4, 0x10, 1}, "n2"},
                      Phases{"NoOtherNodeUp", {}, false, true, {4, 0x40, 1}, "n1"},
                      Phases{"EveryNode", {"n1", "n2"}, true, true, {4, 0x40, 1}, "n1"},
                      Phases{"NoNodeOfTheGroup", {"n2"}, true, true, {4, 0x10, 1}, "n1"},
                      Phases{"AnUnknownNode", {"n9"}, true, true, {4, 0x10, 1}, "n1", true},
                      Phases{"AGroupThatRunsNothing", {"n1"}, true, false, {}, nullptr}),
    [](const ::testing::TestParamInfo<Phases> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace policy_test
