/*
 * Reports go into the bridge as the daemon makes them, and the tests read back the number and text
 * that the engine's object then holds. The fixture defines a node and a group with one fixed
 * resource, ends that sequence and opens another, so that each test body runs inside an open
 * sequence. Variables keep their values from one report to the next within a test, so the order of
 * the reports matters.
 */
#include "daemon/bridge/tests/BridgeWorld.h"

namespace {

class KarvReports : public BridgeFixture {
 protected:
  KarvReports() {
    EXPECT_EQ(bridge->beginSequence(), RC_OK);
    EXPECT_EQ(bridge->defineNode(n1), RC_OK);
    top->addAllowedNode(n1);
    EXPECT_EQ(bridge->defineResource(top), RC_OK);
    // drain() ends the sequence opened above, which is why another is begun after it; the empty
    // list shows that the definitions leave no orders behind.
    EXPECT_EQ(drain(), std::vector<Action *>{});
    EXPECT_EQ(bridge->beginSequence(), RC_OK);
  }
  // Runs before the base fixture is taken down, so the bridge still exists. The null list means
  // that orders caused by a test are not collected.
  ~KarvReports() override { EXPECT_EQ(bridge->endSequence(nullptr), RC_OK); }
  std::pair<uint32_t, std::string> variable(ResBase *object, const char *name) {
    return {number(object, name), text(object, name)};
  }

  // Members are initialised in this order and before the constructor's body: `web` needs both `n1`
  // and `top`.
  Node *n1 = node(1);
  RG *top = group("top");
  Resource *web = fixed("web", n1, top);
};

TEST_F(KarvReports, ResourceStatesByTheirLowSevenBits) {
  // Manual mode is a flag ORed onto the state: the state goes to status/reported and the flag to
  // flag/automation. The next report comes without the flag and so sets it back to 0.
  EXPECT_EQ(bridge->reportState(web, static_cast<wqt_opstate_t>(WQT_OPSTATE_ONLINE | WQT_OPSTATE_MANUAL_MODE)), RC_OK);
  EXPECT_EQ(variable(web, "status/reported"), std::make_pair(512U, std::string("Online")));
  EXPECT_EQ(variable(web, "flag/automation"), std::make_pair(1U, std::string("In manual mode")));
  EXPECT_EQ(bridge->reportState(web, WQT_OPSTATE_FAILED_OFFLINE), RC_OK);
  EXPECT_EQ(variable(web, "status/operational"), std::make_pair(8U, std::string("Error")));
  EXPECT_EQ(variable(web, "flag/automation"), std::make_pair(0U, std::string("Not in manual mode")));
  // An unknown state raises its own flag and does not overwrite the last known state, the 8 of
  // Failed_Offline.
  EXPECT_EQ(bridge->reportState(web, WQT_OPSTATE_UNKNOWN), RC_OK);
  EXPECT_EQ(variable(web, "status/reported").first, 8U);  // left as it was
  EXPECT_EQ(variable(web, "reported/unknown"), std::make_pair(1U, std::string("Unknown status")));
  EXPECT_EQ(bridge->reportState(web, WQT_OPSTATE_MIXED), RC_SNO);
  EXPECT_EQ(bridge->reportState(n1, NODE_GONE), RC_OK);
  EXPECT_EQ(variable(n1, "status/reported"), std::make_pair(2U, std::string("Gone!")));
  // Never passed to defineResource, so the engine has no object to carry the state, and the report
  // ends with RC_NOGO.
  Resource *unmade = fixed("unmade", n1);
  EXPECT_EQ(bridge->reportState(unmade, WQT_OPSTATE_ONLINE), RC_NOGO);
  EXPECT_TRUE(daemon.logged("Resources state is Failed_Offline: web/Fixed/VEK.App/n1"));
  unmade->deleteSelf();
}

TEST_F(KarvReports, QuorumHealthAndMoveStateTables) {
  const std::pair<RBOQStatus, uint32_t> quorum[] = {{HAS_RBOQ_QUORUM, 16}, {PENDING_RBOQ_QUORUM, 8},
                                                    {NO_RBOQ_QUORUM, 4},   {RBOQ_NOT_SUPPORTED, 2},
                                                    {RBOQ_UNKNOWN, 1}};
  for (const auto &[status, value] : quorum) {
    EXPECT_EQ(bridge->setResOpQuorum(web, status), RC_OK);
    EXPECT_EQ(number(web, "resource/quorum"), value);
  }
  // A value without a row in the bridge's table is refused with RC_SNO, as the mixed state is
  // above.
  EXPECT_EQ(bridge->setResOpQuorum(web, static_cast<RBOQStatus>(3)), RC_SNO);
  const std::pair<wqt_healthstate_t, uint32_t> health[] = {
      {WQT_HEALTHSTATE_NORMAL, 16}, {WQT_HEALTHSTATE_FATAL, 256}, {WQT_HEALTHSTATE_NOTAPPLICABLE, 1}};
  for (const auto &[state, value] : health) {
    EXPECT_EQ(bridge->setResHealthState(web, state), RC_OK);
    EXPECT_EQ(number(web, "resource/health"), value);
  }
  EXPECT_EQ(bridge->reportMoveState(web, ZV_MOVESTATE_FAILED), RC_OK);
  EXPECT_EQ(variable(web, "status/move"), std::make_pair(32U, std::string("Resource Move State is Failed")));
  EXPECT_EQ(bridge->reportMoveState(web, static_cast<zv_movestate_t>(5)), RC_SNO);
}

// Each outcome row: its reason bit, text and progress; the action is consumed.
TEST_F(KarvReports, ActionOutcomesAsProgress) {
  struct Row {
    Action_RC rc;
    ActType type;
    bool returned;  // returnAction, else rejectAction
    uint32_t reason, progress;
    const char *text;
  };
  // The order's type counts as well as the code: the same returned error gives progress 0 for a
  // reset and 1 for an online order. The last row leaves progress at 2, which the silent outcomes
  // below must not change.
  const Row rows[] = {
      {ACCEPTED_RC, ACT_SEND_ONLINE, false, 0x400, 2, "Action Accepted!"},
      {NOT_IN_QUORUM_RC, ACT_SEND_ONLINE, false, 8, 1, "Lost Quorum"},
      {RETRIES_EXCEEDED_RC, ACT_SEND_ONLINE, false, 0x80, 8, "Retries Exceeded"},
      {NOOP_RC, ACT_SEND_OFFLINE, false, 0, 1, "Unknown reason: 14"},
      {RM_RETURNED_ERROR_RC, ACT_SEND_RESET, true, 4, 0, "Return code 0x17 from whatever TOLVA called!"},
      {RM_RETURNED_ERROR_RC, ACT_SEND_ONLINE, true, 4, 1, "Return code 0x17 from whatever TOLVA called!"},
      {ACCEPTED_RC, ACT_SEND_OFFLINE, true, 0, 2, "Return code 0x0 from whatever TOLVA called!"},
  };
  for (const Row &row : rows) {
    // A new action for each row, since the bridge takes it over in either call; deleting it here
    // would free it twice.
    auto *action = new Action(row.type, web);
    const KARV_RC rc = row.returned ? bridge->returnAction(row.rc, action) : bridge->rejectAction(row.rc, action);
    EXPECT_EQ(rc, RC_OK) << row.text;
    EXPECT_EQ(variable(web, "order/automation/progress"), std::make_pair(row.progress, std::string(row.text)));
    EXPECT_EQ(number(web, "order/automation/progress/reason"), row.reason) << row.text;
  }
  // Nothing is reported for a resource that is gone, nor for an order the daemon cannot act
  // on; either order is destroyed. A refused state is reported after.
  for (Action_RC silent : {RESOURCE_GONE_RC, INVALID_RESOURCE_RC}) {
    // Read before the action exists: an action holds a reference to its resource, so an equal
    // count afterwards shows that it was destroyed.
    const unsigned refs = web->getRefCt();
    EXPECT_EQ(bridge->rejectAction(silent, new Action(ACT_SEND_ONLINE, web)), RC_OK);
    EXPECT_EQ(number(web, "order/automation/progress"), 2U);
    EXPECT_EQ(web->getRefCt(), refs);
  }
  auto *refused = new Action(ACT_SEND_ONLINE, web);
  // The refused state travels in the action itself; the bridge reports it for the resource, here
  // as 2048.
  refused->reject_state = WQT_OPSTATE_STUCK_ONLINE;
  EXPECT_EQ(bridge->rejectAction(INVALID_PER_STATE_RC, refused), RC_OK);
  EXPECT_EQ(number(web, "status/reported"), 2048U);
  // A lost node reports the node's state first.
  EXPECT_EQ(bridge->rejectAction(NODE_GONE_RC, new Action(ACT_SEND_ONLINE, web)), RC_OK);
  EXPECT_EQ(text(web, "order/automation/progress"), "Lost Node");
  EXPECT_EQ(number(n1, "reported/unknown"), 1U);
  // reportAction takes the resource and order type directly, so there is no action to consume.
  EXPECT_EQ(bridge->reportAction(MAXIMUM_TIMED_OUT_RC, web, ACT_SEND_ONLINE), RC_OK);
  EXPECT_EQ(variable(web, "order/automation/progress"), std::make_pair(8U, std::string("Maximum time out reached.")));
  EXPECT_EQ(bridge->reportAction(ONLINE_TIMED_OUT_RC, web, ACT_SEND_ONLINE), RC_OK);
  EXPECT_EQ(number(web, "order/automation/progress"), 4U);
  EXPECT_EQ(bridge->rejectAction(ACCEPTED_RC, nullptr), RC_SNO);
}

// The queue's seam: each call reads its arguments as its callers write them.
TEST_F(KarvReports, CallsReadTheirArgumentsAsTheCallersWriteThem) {
  KarvArgs args;
  args.a = karvPtr(web);
  args.b.s = WQT_OPSTATE_PENDING_ONLINE;
  EXPECT_EQ(bridge->call(REPORT_STATE, args, nullptr), RC_OK);
  EXPECT_EQ(number(web, "status/reported"), 256U);
  KarvArgs reject;
  // The slots depend on the call: here `a` is the code and `b` the action, while REPORT_STATE has
  // its object in `a`.
  reject.a = karvInt(LOST_SESSION_RC);
  reject.b = karvPtr(new Action(ACT_SEND_ONLINE, web));
  EXPECT_EQ(bridge->call(REJECT_ACTION, reject, nullptr), RC_OK);
  EXPECT_EQ(text(web, "order/automation/progress"), "Lost Session");
}

}  // namespace
