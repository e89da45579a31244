// One node, one group, one fixed resource: online and offline, restart in place, reset,
// refusals, time-outs, and the bridge's probes of a tree.
#include "policy/tests/PolicyFixture.h"

namespace policy_test {
namespace {

using Strings = std::vector<std::string>;

// Each test feeds one input through replay and compares the whole list of orders that follows.
// end() returns only what is new since the previous call, status reports of rg1 included, while
// orders() is compared with the resource orders alone. An order nobody collects therefore turns up
// in the next comparison.
class FixedResource : public PolicyFixture {
 protected:
  // rg1 {app on n1} with the given nominal state, app reported Offline.
  void define(std::uint32_t nominal) {
    start();
    ASSERT_EQ(replay.syncTrees({{"rg1", nominal, {fixed("app", "n1")}}}), RC_OK);
    // Drops what the new tree alone produces. The Offline report below is left without an end(),
    // so the caller's first end() sees the decision it leads to.
    end();
    ASSERT_EQ(replay.reportState("app", WQT_OPSTATE_OFFLINE), RC_OK);
  }
  // rg1 online: the online order accepted and app reported Online.
  void online() {
    define(1);
    // Collected before accept(), whose own end() expects an empty list and would fail on the
    // online order.
    ASSERT_EQ(end(), sorted({on("app"), report("rg1")}));
    accept(ACT_SEND_ONLINE);
    ASSERT_EQ(replay.reportState("app", WQT_OPSTATE_ONLINE), RC_OK);
    ASSERT_EQ(end(), Strings{report("rg1")});
    ASSERT_EQ(groupStatus("status/observed"), 512u);
  }
  // A return code only acknowledges the order. Until a state is reported nothing has changed for
  // the policy, so no order and no report may follow.
  void accept(ActType act) {
    ASSERT_EQ(replay.returnAction(ACCEPTED_RC, "app", act), RC_OK);
    EXPECT_EQ(end(), Strings{});
  }
  // With withdraw set, the same request takes an earlier stop back instead of placing one. The
  // orders are left for the caller to collect.
  void stop(bool withdraw = false) {
    Request request;
    request.action = REQUEST_STOP;
    request.withdraw = withdraw;
    ASSERT_EQ(replay.modifyAttrRequests("rg1", {request}), RC_OK);
  }
  // A value of the last status report of rg1.
  std::uint32_t groupStatus(const char *variable) { return order("CMObserver", 1, "rg1").number(variable); }
};

TEST_F(FixedResource, ANominallyOnlineGroupStartsItsResourceAndReportsEachStep) {
  define(1);
  EXPECT_EQ(end(), sorted({on("app"), report("rg1")}));
  // The fields are read before accept() ends the next sequence.
  const HarvestedOrder &online = order("ClusterManager", 1, "app");
  EXPECT_EQ(online.text("config/pointer"), replay.object("app").pointer);
  EXPECT_EQ(online.number("flag/failed"), 0u);
  EXPECT_EQ(groupStatus("status/desired"), 1u);
  EXPECT_EQ(groupStatus("status/binding"), 2u);
  // The report goes out together with the order: desired 1 and binding 2 already show the
  // decision, while observed is still 4, offline. It becomes 512 only with the second report.
  EXPECT_EQ(groupStatus("status/observed"), 4u);
  EXPECT_EQ(var("app", "order/automation/outstanding"), 4u);
  accept(ACT_SEND_ONLINE);
  ASSERT_EQ(replay.reportState("app", WQT_OPSTATE_ONLINE), RC_OK);
  EXPECT_EQ(end(), Strings{report("rg1")});
  EXPECT_EQ(groupStatus("status/observed"), 512u);
  EXPECT_EQ(var("app", "order/automation/outstanding"), 1u);
}

// The stop brings two reports, one with the offline order and one when app is Offline. Binding
// falls from 2 to 1 by then, so the later start has to bind again.
TEST_F(FixedResource, AnOperatorStopStopsAndUnbindsAndItsWithdrawalStartsAgain) {
  online();
  stop();
  EXPECT_EQ(end(), sorted({off("app"), report("rg1")}));
  accept(ACT_SEND_OFFLINE);
  ASSERT_EQ(replay.reportState("app", WQT_OPSTATE_OFFLINE), RC_OK);
  EXPECT_EQ(end(), Strings{report("rg1")});
  EXPECT_EQ(groupStatus("status/observed"), 4u);
  EXPECT_EQ(groupStatus("status/binding"), 1u);
  EXPECT_EQ(groupStatus("status/desired"), 2u);
  // Without the stop the nominal state 1 from define() decides again, so no start request is
  // needed.
  stop(true);
  EXPECT_EQ(end(), sorted({on("app"), report("rg1")}));
  EXPECT_EQ(groupStatus("status/binding"), 2u);
}

// The restart count is used up by a restart and given back only by running. Failure, restart and
// Online take it from 0 to 1 to 0; a second failure may restart again, but PENDING_ONLINE does not
// count as running, so the failure after it finds no restart left.
TEST_F(FixedResource, AFailedResourceIsRestartedOnceThenGivenUpUntilReset) {
  online();
  ASSERT_EQ(replay.reportState("app", WQT_OPSTATE_FAILED_OFFLINE), RC_OK);
  EXPECT_EQ(end(), sorted({on("app"), report("rg1")}));
  EXPECT_EQ(var("app", "policy/restart/count"), 1u);
  accept(ACT_SEND_ONLINE);
  ASSERT_EQ(replay.reportState("app", WQT_OPSTATE_ONLINE), RC_OK);
  EXPECT_EQ(end(), Strings{report("rg1")});
  EXPECT_EQ(var("app", "policy/restart/count"), 0u) << "running again: the next failure restarts again";

  ASSERT_EQ(replay.reportState("app", WQT_OPSTATE_FAILED_OFFLINE), RC_OK);
  EXPECT_EQ(end(), sorted({on("app"), report("rg1")}));
  accept(ACT_SEND_ONLINE);
  ASSERT_EQ(replay.reportState("app", WQT_OPSTATE_PENDING_ONLINE), RC_OK);
  end();
  ASSERT_EQ(replay.reportState("app", WQT_OPSTATE_FAILED_OFFLINE), RC_OK);
  EXPECT_EQ(end(), Strings{report("rg1")}) << "failed again before it ran: no second restart";
  EXPECT_EQ(groupStatus("status/observed"), 8u);
  // 0x18 covers the bits 8 and 16, and either one passes.
  EXPECT_NE(groupStatus("status/binding") & 0x18u, 0u) << "Unbindable or Sacrificed";
  EXPECT_EQ(groupStatus("correlation/status/operational"), 8u);

  // The reset sends only its own order, action 4. The start follows once app is reported Offline,
  // which shows that the reset has cleared the failure.
  ASSERT_EQ(replay.resetTree("rg1", "n1"), RC_OK);
  EXPECT_EQ(end(), Strings{reset("app")});
  const HarvestedOrder &resetOrder = order("ClusterManager", 4, "app");
  EXPECT_EQ(resetOrder.text("request/reset/node"), replay.object("n1").pointer);
  EXPECT_EQ(resetOrder.number("flag/failed"), 0u);
  accept(ACT_SEND_RESET);
  ASSERT_EQ(replay.reportState("app", WQT_OPSTATE_OFFLINE), RC_OK);
  EXPECT_EQ(end(), sorted({on("app"), report("rg1")}));
  EXPECT_EQ(groupStatus("status/binding"), 2u);
}

// Repeating a refused order at once would meet the same refusal. The order is held back until
// something the decision was based on has a new value; a report that repeats the old value is not
// enough.
TEST_F(FixedResource, ARefusedOnlineWaitsUntilAnInputOfTheDecisionChanges) {
  define(1);
  end();
  ASSERT_EQ(replay.rejectAction(NOT_IN_QUORUM_RC, "app", ACT_SEND_ONLINE), RC_OK);
  EXPECT_EQ(end(), Strings{});
  ASSERT_EQ(replay.reportState("app", WQT_OPSTATE_OFFLINE), RC_OK);
  EXPECT_EQ(end(), Strings{}) << "the same state again unblocks nothing";
  // Losing quorum changes an input but gives no reason to start, so only a report goes out. Its
  // return is the change that releases the order.
  ASSERT_EQ(replay.setQuorum(false, false), RC_OK);
  EXPECT_EQ(end(), Strings{report("rg1")});
  EXPECT_EQ(groupStatus("group/quorum"), 4u);
  ASSERT_EQ(replay.setQuorum(true, false), RC_OK);
  EXPECT_EQ(end(), sorted({on("app"), report("rg1")}));
}

TEST_F(FixedResource, TimedOutOrdersAreSentAgainAndExhaustedRetriesEndInAFailedOrStuckState) {
  define(1);
  end();
  accept(ACT_SEND_ONLINE);
  // A time-out alone is no failure: the same order is repeated and no report is sent. Only the
  // exhausted retries below turn observed into 8.
  ASSERT_EQ(replay.reportAction(ONLINE_TIMED_OUT_RC, "app"), RC_OK);
  EXPECT_EQ(end(), Strings{on("app")});
  ASSERT_EQ(replay.rejectAction(RETRIES_EXCEEDED_RC, "app", ACT_SEND_ONLINE), RC_OK);
  EXPECT_EQ(end(), Strings{report("rg1")});
  EXPECT_EQ(var("app", "status/observed"), 8u);
  EXPECT_EQ(groupStatus("status/observed"), 8u);

  // A stop that never completes.
  ASSERT_EQ(replay.resetTree("rg1", "n1"), RC_OK);
  end();
  // Online is reported without an order being accepted, simply to have a running resource for the
  // stop.
  ASSERT_EQ(replay.reportState("app", WQT_OPSTATE_ONLINE), RC_OK);
  end();
  stop();
  EXPECT_EQ(orders(), Strings{off("app")});
  accept(ACT_SEND_OFFLINE);
  ASSERT_EQ(replay.reportAction(OFFLINE_TIMED_OUT_RC, "app"), RC_OK);
  EXPECT_EQ(orders(), Strings{off("app")});
  // The return code selects the outcome: exhausted online retries gave 8, exhausted offline
  // retries give 2048, for the resource and its group alike.
  ASSERT_EQ(replay.rejectAction(OFFLINE_RETRIES_EXCEEDED_RC, "app", ACT_SEND_OFFLINE), RC_OK);
  EXPECT_EQ(end(), Strings{report("rg1")});
  EXPECT_EQ(var("app", "status/observed"), 2048u);
  EXPECT_EQ(groupStatus("status/observed"), 2048u);
  // The operator's stop still stands, so the order is an offline one and not the reset order that
  // a failed resource gets.
  ASSERT_EQ(replay.resetTree("rg1", "n1"), RC_OK);
  EXPECT_EQ(orders(), Strings{off("app")}) << "still online: the reset clears the flag and the stop is tried again";
}

// Both probes answer RC_NOGO while app runs and RC_OK once it is Offline. The lock status tells
// the two answers apart as well: 2 after the refused lock, 1 after the granted one.
TEST_F(FixedResource, TheBridgesProbesSeeTheTreeActiveOrDown) {
  online();
  EXPECT_EQ(replay.testTree("rg1"), RC_NOGO);
  EXPECT_EQ(replay.lockTrees({"rg1"}), RC_NOGO);
  EXPECT_EQ(var("rg1", "lock/status"), 2u);
  end();
  stop();
  end();
  accept(ACT_SEND_OFFLINE);
  ASSERT_EQ(replay.reportState("app", WQT_OPSTATE_OFFLINE), RC_OK);
  end();
  EXPECT_EQ(replay.testTree("rg1"), RC_OK);
  EXPECT_EQ(replay.lockTrees({"rg1"}), RC_OK);
  EXPECT_EQ(var("rg1", "lock/status"), 1u);
  end();
}

}  // namespace
}  // namespace policy_test
