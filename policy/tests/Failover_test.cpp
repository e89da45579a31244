// Floating resources: the binder places one constituent, a node that leaves is waited for
// while it is suspended, then the resource fails over; a node that comes back running the
// old constituent has it stopped; a tree that goes away disconnects its objects.
#include "policy/tests/PolicyFixture.h"

namespace policy_test {
namespace {

using Strings = std::vector<std::string>;

class Failover : public PolicyFixture {
 protected:
  // rg1 {ip over n1, n2}, both nodes up, both constituents Offline; ip started on n1.
  void online() {
    start({{"n1"}, {"n2"}});
    ASSERT_EQ(replay.syncTrees({tree()}), RC_OK);
    end();
    for (const char *constituent : {"ip@n1", "ip@n2"})
      ASSERT_EQ(replay.reportState(constituent, WQT_OPSTATE_OFFLINE), RC_OK);
    ASSERT_EQ(orders(), Strings{on("ip@n1")}) << "the first node of the node list";
    reach("ip@n1", WQT_OPSTATE_ONLINE);
    ASSERT_EQ(orders(), Strings{});
  }
  static GroupConfig tree() { return {"rg1", 1, {floating("ip", {"n1", "n2"})}}; }
  void reach(const char *constituent, wqt_opstate_t state) {
    ASSERT_EQ(replay.returnAction(ACCEPTED_RC, constituent, state == WQT_OPSTATE_ONLINE ? ACT_SEND_ONLINE : ACT_SEND_OFFLINE),
              RC_OK);
    ASSERT_EQ(replay.reportState(constituent, state), RC_OK);
  }
  // n1 leaves: suspended, then down; its suspension ends.
  void loseNode1() {
    ASSERT_EQ(replay.setSuspended("n1", true), RC_OK);
    ASSERT_EQ(replay.reportNodeState("n1", NODE_DOWN), RC_OK);
    EXPECT_EQ(orders(), Strings{}) << "nothing while n1 may come back";
    EXPECT_EQ(var("ip@n1", "status/observed"), 1u);
    ASSERT_EQ(replay.setSuspended("n1", false), RC_OK);
    EXPECT_EQ(orders(), Strings{on("ip@n2")});
    reach("ip@n2", WQT_OPSTATE_ONLINE);
    EXPECT_EQ(orders(), Strings{});
    EXPECT_EQ(var("rg1", "status/observed"), 512u);
  }
};

TEST_F(Failover, OneConstituentIsPlacedAndStartedTheOtherIsUnwanted) {
  online();
  EXPECT_EQ(var("ip@n1", "status/binding"), 2u);
  EXPECT_EQ(var("ip@n2", "status/binding"), 4u);
  EXPECT_EQ(var("ip", "status/observed"), 512u);
  EXPECT_EQ(var("rg1", "status/observed"), 512u);
  EXPECT_TRUE(replay.resource("rg1")->hasRelationshipTo(
      ZelRelationship::FORWARD, ZelVariable::locateHandle("HasMember"), replay.resource("ip@n1")->getId().getHandle()));
}

TEST_F(Failover, ALostNodeIsWaitedForWhileSuspendedThenTheResourceMoves) {
  online();
  loseNode1();
}

TEST_F(Failover, ANodeThatComesBackRunningTheOldConstituentHasItStopped) {
  online();
  loseNode1();
  ASSERT_EQ(replay.reportNodeState("n1", NODE_UP), RC_OK);
  ASSERT_EQ(replay.reportState("ip@n1", WQT_OPSTATE_ONLINE), RC_OK);
  EXPECT_EQ(orders(), Strings{off("ip@n1")});
  reach("ip@n1", WQT_OPSTATE_OFFLINE);
  EXPECT_EQ(orders(), Strings{}) << "no failback";
  EXPECT_EQ(var("ip@n2", "status/observed"), 512u);
}

TEST_F(Failover, ARemovedTreeDisconnectsItsObjectsWithoutStoppingThem) {
  online();
  ASSERT_EQ(replay.syncTrees({}), RC_OK);
  EXPECT_EQ(end(), sorted({"CMObserver:4096@" + replay.engineName("rg1"), "ClusterManager:4096@" + replay.engineName("ip"),
                           "ClusterManager:4096@" + replay.engineName("ip@n1"),
                           "ClusterManager:4096@" + replay.engineName("ip@n2")}));
  for (const HarvestedOrder &disconnect : last) EXPECT_TRUE(disconnect.has("config/pointer")) << disconnect.describe();
}

}  // namespace
}  // namespace policy_test
