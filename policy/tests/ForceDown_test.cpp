// Force-down: rgA {a on n1} "ForceDown" rgB {b on n2}. The policy's own request on rgA, its
// variables, priority and removal; and whether rgA is forced down for each state of rgB.
#include "policy/tests/PolicyFixture.h"

namespace policy_test {
namespace {

using Strings = std::vector<std::string>;

// The groups sit on different nodes, so b or its node can fail while a has no trouble of its own.
// A stop of a can then only come from the relationship.
class ForceDown : public PolicyFixture {
 protected:
  // Both groups nominally online and running.
  void online() {
    start({{"n1"}, {"n2"}});
    GroupConfig rgA{"rgA", 1, {fixed("a", "n1")}};
    // rgA is the source, the one forced down; rgB is the target whose state decides.
    rgA.relationships = {{"rgA", Relation::FORCEDOWN, {"rgB"}}};
    ASSERT_EQ(replay.syncTrees({rgA, {"rgB", 1, {fixed("b", "n2")}}}), RC_OK);
    for (const char *member : {"a", "b"}) ASSERT_EQ(replay.reportState(member, WQT_OPSTATE_OFFLINE), RC_OK);
    ASSERT_EQ(orders(), sorted({on("a"), on("b")}));
    for (const char *member : {"a", "b"}) ASSERT_EQ(replay.reportState(member, WQT_OPSTATE_ONLINE), RC_OK);
    ASSERT_EQ(orders(), Strings{});
  }
  // Any value other than 1 counts as not forced.
  bool forced() { return var("rgA", "policy/forcedown") == 1; }
};

TEST_F(ForceDown, ThePolicysRequestWinsWhileTheTargetFailsAndIsRemovedWhenItRunsAgain) {
  online();
  ASSERT_EQ(replay.reportState("b", WQT_OPSTATE_FAILED_OFFLINE), RC_OK);
  // One failure gives both orders in the same step: b has its restart, and a is stopped without
  // waiting for the result of it.
  EXPECT_EQ(orders(), sorted({off("a"), on("b")}));
  EXPECT_EQ(var("rgA", "request/desiredStatus"), 0x80000004u);
  // The larger priority wins: 0x03FF0000 is above the 0x740000 of the nominal request, which takes
  // over again once the policy's request is removed.
  EXPECT_EQ(var("rgA", "request/desiredStatus/priority"), 0x03FF0000u);
  EXPECT_EQ(var("rgA", "request/desiredStatus/forceDown"), 1u);
  // Desired is 4 here, where an operator's stop gives 2, and the group passes it on to its member.
  for (const char *forcedDown : {"rgA", "a"}) EXPECT_EQ(var(forcedDown, "status/desired"), 4u) << forcedDown;
  EXPECT_EQ(order("CMObserver", 1, "rgA").number("status/desired"), 4u);
  ASSERT_EQ(replay.reportState("a", WQT_OPSTATE_OFFLINE), RC_OK);
  ASSERT_EQ(replay.reportState("b", WQT_OPSTATE_ONLINE), RC_OK);
  EXPECT_EQ(orders(), Strings{on("a")});
  EXPECT_FALSE(forced());
  EXPECT_EQ(var("rgA", "request/desiredStatus/priority"), 0x740000u) << "the nominal request wins again";
  EXPECT_EQ(var("rgA", "request/desiredStatus/forceDown"), 0u);
  EXPECT_EQ(var("rgA", "status/desired"), 1u);
  // Checked at the end, so that both the placing and the removal of the request are covered.
  for (const RequestNotification &notification : replay.notifications())
    EXPECT_NE(notification.source, "POLICY-FORCEDOWN") << "the daemon is not told of the policy's own request";
}

// One input changed per step, from the state the step before left; each settles.
TEST_F(ForceDown, TheSourceIsForcedWhileTheTargetFailedOrIsStillComingBack) {
  struct Case {
    const char *what;
    wqt_opstate_t b;
    NodeState node2;
    bool wanted;  // rgB wanted online
    bool forced;
  };
  // The rows are a history and cannot be reordered. Offline forces rgA after a failure while rgB
  // is wanted, but the same Offline does not once rgB is stopped; a failure forces it even then.
  const Case cases[] = {
      {"running", WQT_OPSTATE_ONLINE, NODE_UP, true, false},
      {"failed", WQT_OPSTATE_FAILED_OFFLINE, NODE_UP, true, true},
      {"restarting", WQT_OPSTATE_PENDING_ONLINE, NODE_UP, true, true},
      {"down again", WQT_OPSTATE_OFFLINE, NODE_UP, true, true},
      {"running again", WQT_OPSTATE_ONLINE, NODE_UP, true, false},
      {"ineligible", WQT_OPSTATE_INELIGIBLE, NODE_UP, true, true},
      {"down and no longer wanted", WQT_OPSTATE_OFFLINE, NODE_UP, false, false},
      {"failed and not wanted", WQT_OPSTATE_FAILED_OFFLINE, NODE_UP, false, true},
      {"its node gone", WQT_OPSTATE_OFFLINE, NODE_DOWN, true, true},
      {"node back, running", WQT_OPSTATE_ONLINE, NODE_UP, true, false},
  };
  online();
  // Whether a stop request on rgB stands at the moment.
  bool stopped = false;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Equal values mean the request does not fit the row. With no stop standing and wanted false,
    // a stop is placed; with one standing and wanted true, it is withdrawn. Over the table this
    // happens twice, at "down and no longer wanted" and at "its node gone".
    if (stopped == c.wanted) {
      Request stop;
      stop.action = REQUEST_STOP;
      stop.withdraw = stopped;
      ASSERT_EQ(replay.modifyAttrRequests("rgB", {stop}), RC_OK);
      stopped = !stopped;
    }
    // The node comes first, so that in the last row b is reported running on a node that is
    // already up.
    ASSERT_EQ(replay.reportNodeState("n2", c.node2), RC_OK);
    ASSERT_EQ(replay.reportState("b", c.b), RC_OK);
    end();
    EXPECT_EQ(forced(), c.forced);
    // Compares two truth values, so a desired state of 4 without forcing fails as well.
    EXPECT_EQ(var("rgA", "status/desired") == 4, c.forced);
  }
}

}  // namespace
}  // namespace policy_test
