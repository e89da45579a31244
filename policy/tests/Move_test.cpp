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

}  // namespace
}  // namespace policy_test
