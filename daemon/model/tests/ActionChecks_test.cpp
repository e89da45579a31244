// The checks of the engine's orders as the queue runs them, the central object's first and
// then the target's: one table of object states and order kinds, each with the code the
// engine is handed (or acceptance), what the refusal changed, and what a second order of the
// same kind is told.
#include <gtest/gtest.h>

#include <functional>

#include "daemon/model/tests/ActionCheckWorld.h"

namespace {

using ActionChecks = ActionCheckWorld;

// Each row runs in a world of its own: the central state is put back, the objects are made, the
// setup bends them, and check() passes the order to the central object and then to the target.
// What the first order left behind is looked at before a second order is made, because check()
// overwrites rejected and others each time. After the loop, one more order is refused with no
// engine queue.
TEST_F(ActionChecks, TheChecksAsOneTable) {
  using Setup = std::function<void(World &)>;
  // A callable that does nothing is not the same as nullptr. As a row's between it asks for a
  // second order with nothing changed, while nullptr converts to an empty function and means no
  // second order.
  const Setup none = [](World &) {};
  struct Row {
    const char *what;
    // Picks floatingWorld() or fixedWorld(). A floating world leaves w.group null and a fixed one
    // leaves w.aggregate and w.sibling null, so a setup may use only the objects its kind of world
    // fills in.
    bool floating;
    // Runs after the world is made and before the first order. It may also change w.target, which
    // is how an order comes to be made for a group or a node.
    Setup setup;
    ActType kind;
    // Copied by check() into the action's parm.b. It decides the answer for an offline of an
    // offline resource: NOOP_RC when false, accepted when true.
    bool failedOption;
    // The refusal code, or ACCEPTED (-1). check() returns -2 when an order was refused but no
    // refusal reached the engine, a value no row expects.
    int code;
    // Before a second order of the same kind (none: no second order), and its code.
    Setup between;
    // Read only when between is set, so the 0 in rows without a second order has no meaning.
    int again;
    // What the first check left behind.
    Setup after;
  };
  // The quorum belongs to the central object and not to the row's world, so this change would last
  // into later rows if the loop did not set HAS_QUORUM again.
  const auto noQuorum = [this](World &) { central.role().setOpQuorumState(PENDING_QUORUM); };
  // The state is captured by value because the returned function runs long after this call's
  // argument is gone.
  const auto state = [](wqt_opstate_t s) { return [s](World &w) { w.r->ResState = s; }; };
  // Compares the state stored in the refused order, which the bridge copied out before destroying
  // it. It reads rejected[0], so it belongs only in rows whose first order is refused.
  const auto refusedFor = [this](wqt_opstate_t s) {
    return [this, s](World &) { EXPECT_EQ(rejected[0].rejectState, s); };
  };
  // The rows go from the central object to the node, the resource, its group and tree, and then
  // the rules of each order kind. Setups start from an offline resource in a world that is
  // otherwise in order, so a row sets only what its answer depends on.
  const Row rows[] = {
      // The central object.
      {"an online without quorum", false, noQuorum, ACT_SEND_ONLINE, false, NOT_IN_QUORUM_RC, none, NOT_IN_QUORUM_RC,
       [this](World &) {
         // An ASSERT leaves only this lambda, which is enough to keep others[0] from being read
         // when the list is empty. The loop checks the other half of the rule, that the second
         // refusal makes no further call.
         ASSERT_EQ(others.size(), 1u) << "the engine learns of the quorum once";
         EXPECT_EQ(others[0].call, SET_QUORUM);
         EXPECT_EQ(others[0].a, 0);
         EXPECT_EQ(others[0].b, 1);
       }},
      {"an offline without quorum", false,
       [&](World &w) {
         noQuorum(w);
         // The world's resource starts offline, and an offline of it would be answered NOOP_RC.
         // Being online lets the row show that missing quorum does not stop an offline.
         w.r->ResState = WQT_OPSTATE_ONLINE;
       },
       ACT_SEND_OFFLINE, false, ACCEPTED, nullptr, 0, nullptr},
      {"an online without quorum, the floating aggregate keeping its own", true,
       [&](World &w) {
         noQuorum(w);
         // floatingWorld() sets RBOQ_NOT_SUPPORTED, with which the next row is refused. Any
         // acceptance here therefore comes from the aggregate's own quorum state, although that
         // state is NO_RBOQ_QUORUM.
         w.aggregate->ResBasedOpQuorumState = NO_RBOQ_QUORUM;
       },
       ACT_SEND_ONLINE, false, ACCEPTED, nullptr, 0, nullptr},
      {"an online without quorum, the floating aggregate keeping none", true, noQuorum, ACT_SEND_ONLINE, false,
       NOT_IN_QUORUM_RC, nullptr, 0, nullptr},
      {"an online without the session", false, [this](World &) { central.setInSession(false); }, ACT_SEND_ONLINE,
       false, LOST_SESSION_RC, nullptr, 0, nullptr},
      {"an offline without the session", false,
       [this](World &w) {
         central.setInSession(false);
         w.r->ResState = WQT_OPSTATE_ONLINE;
       },
       ACT_SEND_OFFLINE, false, ACCEPTED, nullptr, 0, nullptr},
      {"an order of the engine of a daemon that stopped being the master", false,
       [this](World &w) {
         w.r->ResState = WQT_OPSTATE_ONLINE;
         central.role().setMaster(false);
         // Called after the role is changed, in the same order as the loop uses to make the daemon
         // master again.
         central.masterChanged();
       },
       ACT_SEND_OFFLINE, false, NOT_IN_QUORUM_RC, none, NOT_IN_QUORUM_RC, nullptr},
      {"a move", false, none, ACT_SEND_PREPARE_MOVE, false, INVALID_REQUEST_RC, nullptr, 0, nullptr},
      {"an order for a group", false, [](World &w) { w.target = w.group; }, ACT_SEND_ONLINE, false,
       INVALID_RESOURCE_RC, nullptr, 0, nullptr},
      {"an order for a node", false, [](World &w) { w.target = w.node; }, ACT_SEND_OFFLINE, false,
       INVALID_RESOURCE_RC, nullptr, 0, nullptr},
      {"an order for a resource without a node", false, [](World &w) { w.r->setNode(nullptr); }, ACT_SEND_OFFLINE,
       false, INVALID_RESOURCE_RC, nullptr, 0, nullptr},
      // The node.
      {"the node not known to the engine", false, [](World &w) { w.node->its_Touched = false; }, ACT_SEND_OFFLINE,
       false, NODE_UNTOUCHED_RC, nullptr, 0, nullptr},
      {"the node to be deleted", false, [](World &w) { w.node->its_DeleteMe = true; }, ACT_SEND_RESET, false,
       NODE_GONE_RC, nullptr, 0, nullptr},
      {"the node down", false, [](World &w) { w.node->NodeState = NODE_DOWN; }, ACT_SEND_OFFLINE, false,
       NODE_DOWN_RC, none, NODE_DOWN_RC,
       [this](World &w) {
         ASSERT_EQ(others.size(), 1u) << "the engine learns of the node once";
         EXPECT_EQ(others[0].call, REPORT_STATE);
         // The bridge keeps the arguments as integers, so the node's address is compared in that
         // form.
         EXPECT_EQ(others[0].a, reinterpret_cast<int64_t>(w.node));
         EXPECT_EQ(others[0].b, NODE_DOWN);
       }},
      {"an online on an excluded node", false, [](World &w) { w.node->its_Excluded = true; }, ACT_SEND_ONLINE,
       false, NODE_EXCLUDED_RC, nullptr, 0, nullptr},
      {"an offline on an excluded node", false,
       [](World &w) {
         w.node->its_Excluded = true;
         // Online for the same reason as in the quorum rows: the exclusion that refuses an online
         // must be the only thing that could refuse this offline.
         w.r->ResState = WQT_OPSTATE_ONLINE;
       },
       ACT_SEND_OFFLINE, false, ACCEPTED, nullptr, 0, nullptr},
      // The resource itself, its group and tree.
      {"the resource not known to the engine", false, [](World &w) { w.r->its_Touched = false; }, ACT_SEND_ONLINE,
       false, RESOURCE_UNTOUCHED_RC, nullptr, 0, nullptr},
      {"the resource to be deleted", false, [](World &w) { w.r->its_DeleteMe = true; }, ACT_SEND_ONLINE, false,
       RESOURCE_GONE_RC, nullptr, 0, nullptr},
      {"the resource's deletion pending", false, [](World &w) { w.r->its_DeletePending = true; }, ACT_SEND_RESET,
       false, RESOURCE_GONE_RC, nullptr, 0, nullptr},
      {"a class that cannot be controlled", false, [this](World &w) { w.r->pResClass = &uncontrolled; },
       ACT_SEND_ONLINE, false, ACTION_NOT_SUPPORTED_RC, nullptr, 0, nullptr},
      {"manual mode before any state rule", false,
       [](World &w) {
         // Three reasons to refuse are set at once. The online state alone would give NOOP_RC and
         // the group's deletion RG_GONE_RC, so MANUAL_MODE_RC shows that manual mode is looked at
         // before both.
         w.r->its_ManualMode = true;
         w.r->ResState = WQT_OPSTATE_ONLINE;
         w.group->its_DeleteMe = true;
       },
       ACT_SEND_ONLINE, false, MANUAL_MODE_RC, nullptr, 0, nullptr},
      {"the group not known to the engine", false, [](World &w) { w.group->its_Touched = false; }, ACT_SEND_OFFLINE,
       false, RG_UNTOUCHED_RC, nullptr, 0, nullptr},
      {"the group to be deleted", false, [](World &w) { w.group->its_DeleteMe = true; }, ACT_SEND_ONLINE, false,
       RG_GONE_RC, nullptr, 0, nullptr},
      {"the tree not known to the engine", false, [](World &w) { w.group->getRoot()->setDefinedToKARV(false); },
       ACT_SEND_ONLINE, false, TREE_UNTOUCHED_RC, nullptr, 0, nullptr},
      {"the tree to be deleted", false, [](World &w) { w.group->getRoot()->its_DeleteMe = true; }, ACT_SEND_OFFLINE,
       false, TREE_GONE_RC, nullptr, 0, nullptr},
      {"the tree being deactivated", false, [](World &w) { w.group->getRoot()->its_DeactivatePending = true; },
       ACT_SEND_ONLINE, false, DEACTIVATING_TREE_RC, nullptr, 0, nullptr},
      // Online.
      {"an online of an offline resource", false, none, ACT_SEND_ONLINE, false, ACCEPTED, nullptr, 0, nullptr},
      {"an online of a failed offline resource", false, state(WQT_OPSTATE_FAILED_OFFLINE), ACT_SEND_ONLINE, false,
       ACCEPTED, nullptr, 0, nullptr},
      {"an online while an action is out", false, [](World &w) { w.r->its_pAction = w.r; }, ACT_SEND_ONLINE, false,
       ACTION_IN_PROCESS_RC, nullptr, 0, nullptr},
      {"an online while a reset is out", false, [](World &w) { w.r->its_pReset = w.r; }, ACT_SEND_ONLINE, false,
       ACTION_IN_PROCESS_RC, nullptr, 0, nullptr},
      {"an online with its retries used up", false,
       [this](World &w) {
         // Equal to the retry count the fixture gives the central object, so a count of 3 already
         // refuses.
         w.r->its_Retries = 3;
         armTimers(w.r);
       },
       ACT_SEND_ONLINE, false, RETRIES_EXCEEDED_RC, none, RETRIES_EXCEEDED_RC,
       [](World &w) { EXPECT_EQ(armed(w.r), 0u) << "its five timers cancelled"; }},
      {"an online after the maximum time-out", false,
       [this](World &w) {
         // The flag alone brings the same code as used-up retries, and the same cancelling of
         // timers. The second order is refused too, so the refusal does not clear the condition.
         w.r->its_MaximumTO = true;
         armTimers(w.r);
       },
       ACT_SEND_ONLINE, false, RETRIES_EXCEEDED_RC, none, RETRIES_EXCEEDED_RC,
       [](World &w) { EXPECT_EQ(armed(w.r), 0u) << "its five timers cancelled"; }},
      {"an online after the maximum time-out, until a state is observed", false,
       [](World &w) { w.r->its_MaximumTO = true; }, ACT_SEND_ONLINE, false, RETRIES_EXCEEDED_RC,
       [](World &w) {
         w.r->ReportedState = WQT_OPSTATE_FAILED_OFFLINE;  // nothing new for the engine
         // The state goes through setState() because the observation itself must lift the refusal.
         // The row never clears its_MaximumTO, yet the second order is accepted.
         w.r->setState(WQT_OPSTATE_FAILED_OFFLINE);
       },
       ACCEPTED, nullptr},
      {"an online already sent", false, [](World &w) { w.r->its_OnlineSent = true; }, ACT_SEND_ONLINE, false,
       ONLINE_ALREADY_SENT, nullptr, 0, nullptr},
      {"an online of a resource in an unknown state", false, state(WQT_OPSTATE_UNKNOWN), ACT_SEND_ONLINE, false,
       INVALID_PER_STATE_RC, nullptr, 0, refusedFor(WQT_OPSTATE_UNKNOWN)},
      {"an online of an ineligible resource", false, state(WQT_OPSTATE_INELIGIBLE), ACT_SEND_ONLINE, false,
       INVALID_PER_STATE_RC, nullptr, 0, refusedFor(WQT_OPSTATE_INELIGIBLE)},
      {"an online of a resource going offline, the manual bit aside", false,
       state(static_cast<wqt_opstate_t>(WQT_OPSTATE_PENDING_OFFLINE | WQT_OPSTATE_MANUAL_MODE)), ACT_SEND_ONLINE,
       false, INVALID_PER_STATE_RC, nullptr, 0, refusedFor(WQT_OPSTATE_PENDING_OFFLINE)},
      {"an online of an online resource", false, state(WQT_OPSTATE_ONLINE), ACT_SEND_ONLINE, false, NOOP_RC, nullptr,
       0, nullptr},
      {"an online of a resource coming online", false, state(WQT_OPSTATE_PENDING_ONLINE), ACT_SEND_ONLINE, false,
       NOOP_RC, nullptr, 0, nullptr},
      {"an online of a stuck online resource", false, state(WQT_OPSTATE_STUCK_ONLINE), ACT_SEND_ONLINE, false,
       NOOP_RC, nullptr, 0, nullptr},
      {"an online of a constituent whose sibling is online", true,
       [](World &w) { w.sibling->ResState = WQT_OPSTATE_PENDING_ONLINE; }, ACT_SEND_ONLINE, false,
       CONSTITUENT_ACTIVE_RC, nullptr, 0, nullptr},
      {"an online of a constituent whose sibling has an online out", true,
       [](World &w) { w.sibling->its_OnlineSent = true; w.sibling->ResState = WQT_OPSTATE_UNKNOWN; },
       ACT_SEND_ONLINE, false, CONSTITUENT_ACTIVE_RC, nullptr, 0, nullptr},
      {"an online of a constituent whose sibling's online ended offline", true,
       [this](World &w) {
         // The sibling is still offline from floatingWorld(), so its outstanding online counts as
         // ended. With an unknown state, as in the row before, the same flag refuses the order.
         w.sibling->its_OnlineSent = true;
         armTimers(w.sibling);
       },
       ACT_SEND_ONLINE, false, ACCEPTED, nullptr, 0,
       [](World &w) {
         EXPECT_FALSE(w.sibling->its_OnlineSent);
         // armed() gives the maximum, online, pending, offline and reset timers the bits 1, 2, 4,
         // 8 and 16. Of 31, the first three (7) are gone, and 8 + 16 = 24 stays.
         EXPECT_EQ(armed(w.sibling), 24u) << "its pending, online and maximum timers cancelled";
       }},
      {"an online of a constituent on a node that is not up", true,
       [](World &w) {
         w.sibling->ResState = WQT_OPSTATE_ONLINE;
         // An active sibling would otherwise bring CONSTITUENT_ACTIVE_RC. With its_Report false on
         // the ordered constituent, the order is accepted all the same.
         w.r->its_Report = false;
       },
       ACT_SEND_ONLINE, false, ACCEPTED, nullptr, 0, nullptr},
      // Offline.
      {"an offline of an online resource", false, state(WQT_OPSTATE_ONLINE), ACT_SEND_OFFLINE, false, ACCEPTED,
       nullptr, 0, nullptr},
      {"an offline while an action is out", false, [](World &w) { w.r->its_pAction = w.r; }, ACT_SEND_OFFLINE,
       false, ACTION_IN_PROCESS_RC, nullptr, 0, nullptr},
      {"an offline while a reset is out", false, [](World &w) { w.r->its_pReset = w.r; }, ACT_SEND_OFFLINE, false,
       ACTION_IN_PROCESS_RC, nullptr, 0, nullptr},
      {"an offline with its retries used up, then allowed again", false,
       [this](World &w) {
         w.r->ResState = WQT_OPSTATE_ONLINE;
         w.r->its_OfflineRetries = 3;
         // Both the used-up count and the sent flag could refuse. The expected code shows that the
         // count is looked at first, and that refusal clears both, which is why the second order
         // passes.
         w.r->its_OfflineSent = true;
         armTimers(w.r);
       },
       ACT_SEND_OFFLINE, false, OFFLINE_RETRIES_EXCEEDED_RC, none, ACCEPTED,
       [](World &w) {
         EXPECT_EQ(w.r->its_OfflineRetries, 0);
         EXPECT_FALSE(w.r->its_OfflineSent);
         // 31 without bit 8 is 23: the maximum, online, pending and reset timers keep running.
         EXPECT_EQ(armed(w.r), ALL_TIMERS & ~8u) << "only its offline timer cancelled";
       }},
      {"an offline already sent", false,
       [](World &w) {
         w.r->ResState = WQT_OPSTATE_ONLINE;
         w.r->its_OfflineSent = true;
       },
       ACT_SEND_OFFLINE, false, OFFLINE_ALREADY_SENT, nullptr, 0, nullptr},
      {"an offline of a failed offline resource", false, state(WQT_OPSTATE_FAILED_OFFLINE), ACT_SEND_OFFLINE, true,
       INVALID_PER_STATE_RC, nullptr, 0, refusedFor(WQT_OPSTATE_FAILED_OFFLINE)},
      {"an offline of an offline resource", false, none, ACT_SEND_OFFLINE, false, NOOP_RC, nullptr, 0, nullptr},
      {"an offline of an offline resource with the failed option", false, none, ACT_SEND_OFFLINE, true, ACCEPTED,
       nullptr, 0, nullptr},
      {"an offline of a resource going offline, with the failed option", false, state(WQT_OPSTATE_PENDING_OFFLINE),
       ACT_SEND_OFFLINE, true, NOOP_RC, nullptr, 0, nullptr},
      // Reset.
      {"a reset", false, state(WQT_OPSTATE_STUCK_ONLINE), ACT_SEND_RESET, false, ACCEPTED, nullptr, 0, nullptr},
      {"a reset while an online is out", false,
       [](World &w) {
         // An action that is out refuses an online or an offline with ACTION_IN_PROCESS_RC, but
         // not a reset. Only its_pReset holds a reset back, as the next row shows.
         w.r->its_pAction = w.r;
         w.r->its_OnlineSent = true;
       },
       ACT_SEND_RESET, false, ACCEPTED, nullptr, 0, nullptr},
      {"a reset while a reset is out", false, [](World &w) { w.r->its_pReset = w.r; }, ACT_SEND_RESET, false,
       ACTION_IN_PROCESS_RC, nullptr, 0, nullptr},
      {"a reset with its retries used up, then allowed again", false,
       [this](World &w) {
         w.r->its_ResetRetries = 3;
         // As with the offline retries, the count is looked at before the sent flag, and the
         // refusal clears both.
         w.r->its_ResetSent = true;
         armTimers(w.r);
       },
       ACT_SEND_RESET, false, RESET_RETRIES_EXCEEDED_RC, none, ACCEPTED,
       [](World &w) {
         EXPECT_EQ(w.r->its_ResetRetries, 0);
         EXPECT_FALSE(w.r->its_ResetSent);
         // 31 without bit 16 is 15, so the four other timers stay armed.
         EXPECT_EQ(armed(w.r), ALL_TIMERS & ~16u) << "only its reset timer cancelled";
       }},
      {"a reset already sent", false, [](World &w) { w.r->its_ResetSent = true; }, ACT_SEND_RESET, false,
       RESET_ALREADY_SENT, nullptr, 0, nullptr},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    // The central object is shared by all rows, so quorum, session and mastership are set again
    // before each world is made, whatever the row before did to them.
    central.role().setOpQuorumState(HAS_QUORUM);
    central.setInSession(true);
    central.role().setMaster(true);
    central.masterChanged();
    World w = row.floating ? floatingWorld() : fixedWorld();
    // Kept because a setup may swap in the uncontrolled class.
    ClassInfo *classInfo = w.r->pResClass;
    row.setup(w);
    EXPECT_EQ(check(w.target, row.kind, row.failedOption), row.code);
    // Must come before the second order, which replaces the lists and may change the objects that
    // this looks at.
    if (row.after) row.after(w);
    if (row.between) {
      row.between(w);
      EXPECT_EQ(check(w.target, row.kind, row.failedOption), row.again) << "a second order";
      // A second order that is accepted may make engine calls of its own, so silence is expected
      // only of a repeated refusal.
      if (row.again != ACCEPTED) {
        EXPECT_TRUE(others.empty()) << "the engine is told once";
      }
    }
    // What the row changed is put back, so that the model goes with the fixture.
    for (Resource *r : {w.r, w.sibling}) {
      // Fixed worlds have no sibling.
      if (r == nullptr) continue;
      // Armed timers run for an hour and each holds a reference to its resource, so they are
      // cancelled here and not left to expire.
      cancelTimers(r);
      // Rows point these at the resource itself just to make them non-null; there is no real
      // action behind them.
      r->its_pAction = r->its_pReset = nullptr;
      r->its_DeleteMe = r->its_DeletePending = false;
    }
    w.r->pResClass = classInfo;
    // Only the row that took the node away needs this. The world still remembers which node it
    // was.
    if (w.r->getNode() == nullptr) w.r->setNode(w.node);
    w.node->its_DeleteMe = false;
    // Floating worlds do not record their home group, and no floating row changes it.
    if (w.group != nullptr) {
      w.group->its_DeleteMe = false;
      w.group->getRoot()->its_DeleteMe = false;
      w.group->getRoot()->setDefinedToKARV(true);
    }
  }

  // Without an engine queue a refused order ends at once.
  World w = fixedWorld();
  // The last row left quorum, session and mastership as the loop set them, so manual mode is what
  // refuses this order.
  w.r->its_ManualMode = true;
  // Taken before the order is made, since the order holds a reference to its target while it
  // lives.
  const unsigned refs = w.r->getRefCt();
  gpKARVQ = nullptr;
  auto *action = new Action(ACT_SEND_OFFLINE, w.r);
  // The && keeps the order of check() and stops at the first refusal. That matters here because a
  // refused order no longer exists, so the target must not be asked about one the central object
  // has refused.
  EXPECT_FALSE(central.isActionValid(action) && w.r->isActionValid(action));
  // Put back before the comparison, so that the rest of the test and the fixture's teardown see
  // the queue again.
  gpKARVQ = &queue;
  // The test never deletes the order. An unchanged count shows that the refusal ended it and gave
  // its reference back.
  EXPECT_EQ(w.r->getRefCt(), refs);
}

}  // namespace
