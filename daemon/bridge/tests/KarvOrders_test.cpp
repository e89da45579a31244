/*
 * Queues orders and observations in the engine and checks what a drain makes of them:
 * "ClusterManager" orders come back as actions for the caller, while "CMObserver" entries update
 * the model and give no action. The fixture holds five model objects and keeps the handle text of
 * each; an order names its object by carrying that text in "config/pointer". A drain also ends the
 * sequence, so a test begins a new one before it queues and drains again. Actions that were
 * drained belong to the fixture, which deletes them.
 */
#include "daemon/bridge/tests/BridgeWorld.h"

namespace {

class KarvOrders : public BridgeFixture {
 protected:
  KarvOrders() {
    nodeA = node(1, "nodeA");
    nodeB = node(2, "nodeB");
    web = fixed("web", nodeA);
    db = fixed("db", nodeB);
    rg = group("rg");
    EXPECT_EQ(bridge->beginSequence(), RC_OK);
    // None of these objects goes through defineNode or defineResource: a handle is all an order
    // needs to find its object. The casts give the list a single element type.
    for (ResBase *object : {static_cast<ResBase *>(nodeA), static_cast<ResBase *>(nodeB),
                            static_cast<ResBase *>(web), static_cast<ResBase *>(db), static_cast<ResBase *>(rg)})
      handles[object] = bridge->holdObject(object);
  }
  // Frees only what drained() collected. An action that a test creates itself must be destroyed by
  // that test.
  ~KarvOrders() override {
    for (Action *action : actions) delete action;
  }
  // Code 2 comes out as an action of kind 2, and `failed` ends up in the action's parm.b.
  void offline(ResBase *object, unsigned failed = 0) {
    queueOrder("ClusterManager", 2, {{"config/pointer", 0, handles[object]}, {"flag/failed", failed, ""}});
  }
  // The orders drained; the actions as "kind:name".
  std::vector<std::string> drained(KARV_RC expected = RC_OK) {
    std::vector<std::string> out;
    for (Action *action : drain(expected)) {
      // The list grows over all drains of a test, so the first action of a second drain follows
      // those of the first.
      actions.push_back(action);
      out.push_back(std::to_string(action->requestedAction) + ":" + action->getTarget()->rsrcName);
    }
    return out;
  }

  Node *nodeA, *nodeB;
  Resource *web, *db;
  RG *rg;
  std::map<ResBase *, std::string> handles;
  std::vector<Action *> actions;
};

// Orders come out newest first; the first that fails ends the drain and the rest stay
// queued for the next one.
TEST_F(KarvOrders, OrdersAreDrainedNewestFirstUntilOneFails) {
  offline(web);
  queueOrder("ClusterManager", 2, {{"config/pointer", 0, handles[db]}});  // no "flag/failed"
  offline(db, 1);
  // The newest order, db with its failed flag set, becomes an action before the order without the
  // flag stops the drain. Actions made before a failure are still handed out.
  EXPECT_EQ(drained(RC_SNO), std::vector<std::string>{"2:db"});
  EXPECT_TRUE(actions[0]->parm.b);
  EXPECT_TRUE(daemon.logged("ProcessOrder: Flag Failed variable not found on order"));
  EXPECT_EQ(bridge->beginSequence(), RC_OK);
  // The failing order was used up by the first drain, so only web is left and this drain succeeds.
  EXPECT_EQ(drained(), std::vector<std::string>{"2:web"});
  EXPECT_FALSE(actions[1]->parm.b);
}

TEST_F(KarvOrders, AnActionHoldsItsTargetAndSupportersForItsLife) {
  const unsigned before = web->getRefCt();
  auto *action = new Action(ACT_SEND_ONLINE, web);
  action->addSupporter(db);
  // Adding the same supporter again has no effect, as the size of 1 below shows.
  action->addSupporter(db);
  EXPECT_EQ(web->getRefCt(), before + 1);
  EXPECT_EQ(action->getSupporters().size(), 1U);
  EXPECT_EQ(bridge->rejectAction(RESOURCE_GONE_RC, action), RC_OK);  // reports nothing, destroys it
  EXPECT_EQ(web->getRefCt(), before);
  EXPECT_EQ(bridge->endSequence(nullptr), RC_OK);
}

// A number that names no held object is an object whose hold ended: its order is dropped
// and the drain goes on; a text that is no number at all fails the drain.
TEST_F(KarvOrders, AStaleHandleIsDroppedAndABadOneFails) {
  offline(web);
  offline(db);
  // Being the newest, this order ends the hold on db before the older order for db is reached.
  // That one then finds a stale handle and is dropped, and web still gets its action.
  queueOrder("ClusterManager", 0x1000, {{"config/pointer", 0, handles[db]}});  // popped first
  EXPECT_EQ(drained(), std::vector<std::string>{"2:web"});
  EXPECT_FALSE(bridge->handles().holds(db));
  EXPECT_FALSE(db->isTouched());
  EXPECT_TRUE(daemon.logged("ProcessOrder: Object no longer held, order dropped: " + handles[db]));

  EXPECT_EQ(bridge->beginSequence(), RC_OK);
  queueOrder("ClusterManager", 2, {{"config/pointer", 0, "no handle"}, {"flag/failed", 0, ""}});
  EXPECT_EQ(drained(RC_OH_NO), std::vector<std::string>{});
  EXPECT_TRUE(daemon.logged("ProcessOrder: Unable to recreate resource pointer!"));
  EXPECT_EQ(bridge->beginSequence(), RC_OK);
  // Zero can be read as a number but fails an order just as unreadable text does; it is not
  // treated as a stale handle.
  queueOrder("ClusterManager", 2, {{"config/pointer", 0, "0x0"}, {"flag/failed", 0, ""}});
  EXPECT_EQ(drained(RC_OH_NO), std::vector<std::string>{});
}

TEST_F(KarvOrders, AResetForAnotherNodeMakesNoAction) {
  // The node of a reset is passed as handle text too, next to the handle of the object to reset.
  auto reset = [&](ResBase *object, const std::string &nodeText) {
    queueOrder("ClusterManager", 4,
               {{"config/pointer", 0, handles[object]}, {"request/reset/node", 0, nodeText}, {"flag/failed", 0, ""}});
  };
  reset(web, handles[nodeB]);  // web lives on nodeA
  reset(web, "0x7fff0000");    // a node the engine does not hold: another node
  reset(web, handles[nodeA]);
  reset(rg, handles[nodeB]);   // a group is not compared with a node
  // Order code 4 becomes action kind 3. The two resets for another node disappear without failing
  // the drain, and the other two come out newest first.
  EXPECT_EQ(drained(), (std::vector<std::string>{"3:rg", "3:web"}));
  EXPECT_TRUE(daemon.logged("ProcessOrder: Wrong node for Reset"));
}

TEST_F(KarvOrders, ObservationsReachTheModel) {
  // Set beforehand so that the check after the drain shows the flag was cleared by it.
  nodeA->setExcluded(true, false);
  queueOrder("CMObserver", 2, {{"config/pointer", 0, handles[nodeA]}, {"node/excluded", 1, ""}, {"flag/mode", 1, ""}});
  // Unlike an order, this observation may carry a zero handle; what it cannot do without is
  // "flag/mode", as the last part of the test shows.
  queueOrder("CMObserver", 4, {{"config/pointer", 0, "0x0"}, {"flag/mode", 2, ""}});
  ZelResource *cluster = bridge->facade()->findResource("Cluster");
  // Puts the cluster into a delayed stop, which the drain must complete by setting the mode to 0
  // with a new text.
  cluster->setVar("flag/mode", 2, "Delayed stop");
  EXPECT_EQ(drained(), std::vector<std::string>{});
  // The policy also sees the delayed stop and reports the empty cluster itself.
  ASSERT_FALSE(daemon.emptyModes.empty());
  EXPECT_EQ(daemon.emptyModes.back(), 0U);
  EXPECT_EQ(cluster->getVarInt("flag/mode"), 0U);
  EXPECT_STREQ(cluster->getVarStr("flag/mode"), "Delayed Stop completed");
  EXPECT_FALSE(nodeA->getExcluded());
  EXPECT_TRUE(daemon.logged("   Node is empty, excluded: nodeA/Node/VEK.PeerNode"));

  EXPECT_EQ(bridge->beginSequence(), RC_OK);
  queueOrder("CMObserver", 4, {{"config/pointer", 0, "0x0"}});
  EXPECT_EQ(drained(RC_SNO), std::vector<std::string>{});
  EXPECT_TRUE(daemon.logged("GetActions: Flag/mode variable not found on observation"));
}

// A group's engine status as its operational state, quorum and move status.
TEST_F(KarvOrders, AGroupsStatusBecomesItsStateAndMoveStatus) {
  // The first six fields are the engine values sent, the rest what the model must show. The
  // observed value alone does not decide the state: with 0x200, desired 1 and binding 2 give
  // ONLINE, but desired 2, or binding 0x20, gives PENDING_OFFLINE.
  struct Row {
    unsigned desired, observed, binding, operational, quorum, phase;
    wqt_opstate_t state;
    uint32_t moveStatus;
    KARV_RC rc;
  };
  // The rows share one group, so their order matters. The ninth row fails on its observed value
  // and keeps INELIGIBLE from the eighth, yet its phase 1 still sets move status 2. The tenth
  // fails on its phase and keeps that 2, while its state becomes ONLINE.
  const Row rows[] = {
      {1, 0x200, 2, 2, 0x10, 1, WQT_OPSTATE_ONLINE, 2, RC_OK},
      {2, 0x200, 2, 2, 0x10, 2, WQT_OPSTATE_PENDING_OFFLINE, 4, RC_OK},
      {1, 0x200, 0x20, 2, 0x10, 0x100, WQT_OPSTATE_PENDING_OFFLINE, 0x40, RC_OK},
      {1, 0x100, 1, 3, 0x10, 0x400, WQT_OPSTATE_FAILED_OFFLINE, 0x10, RC_OK},  // operational 3: hard down
      {2, 1, 4, 2, 8, 0x10, WQT_OPSTATE_OFFLINE, 0x20, RC_OK},
      {1, 4, 2, 2, 4, 0, WQT_OPSTATE_PENDING_ONLINE, 1, RC_OK},
      {1, 0x800, 2, 2, 2, 0x200, WQT_OPSTATE_STUCK_ONLINE, 0x80, RC_OK},
      {4, 0x4000, 2, 2, 1, 8, WQT_OPSTATE_INELIGIBLE, 0x10, RC_OK},
      {1, 0x8000, 2, 2, 0x10, 1, WQT_OPSTATE_INELIGIBLE, 2, RC_SNO},  // observed Inhibited: state unchanged
      {1, 0x200, 2, 2, 0x10, 0x3000, WQT_OPSTATE_ONLINE, 2, RC_SNO},  // unknown phase: move status unchanged
  };
  for (const Row &row : rows) {
    queueOrder("CMObserver", 1,
               {{"config/pointer", 0, handles[rg]}, {"status/binding", row.binding, ""},
                {"status/observed", row.observed, ""}, {"status/desired", row.desired, ""},
                {"correlation/status/operational", row.operational, ""}, {"group/quorum", row.quorum, ""},
                {"order/move/phase", row.phase, ""}, {"request/desiredMove/token", 0, "1 2 3 4"}});
    EXPECT_EQ(drained(row.rc), std::vector<std::string>{});
    EXPECT_EQ(rg->getRGState(), row.state) << std::hex << row.observed;
    EXPECT_EQ(rg->pMoveStatus->elements[0].value.u32, row.moveStatus) << std::hex << row.phase;
    // Reopens the sequence for the next row; after the last row it serves the final observation
    // below.
    EXPECT_EQ(bridge->beginSequence(), RC_OK);
  }
  token_t token{};
  // The token "1 2 3 4" is stored as raw bytes, so it is copied out instead of cast. Its first
  // number is the low half of nodeId and the second the high half, giving 0x200000001; the third
  // is the seconds.
  std::memcpy(&token, rg->pMoveStatus->elements[1].value.binary->data, sizeof token);
  EXPECT_EQ(token.nodeId, 0x200000001ULL);
  EXPECT_EQ(token.seconds, 3U);
  // Clears the events of the table rows, because the list below is compared as a whole, including
  // its order and the closing lines.
  daemon.events.clear();
  // The operational status and the move token are left out here, and the observation is still
  // accepted.
  queueOrder("CMObserver", 1,
             {{"config/pointer", 0, handles[rg]}, {"status/binding", 2, ""}, {"status/observed", 0x200, ""},
              {"status/desired", 1, ""}, {"group/quorum", 0, ""}, {"order/move/phase", 1, ""}});
  EXPECT_EQ(drained(), std::vector<std::string>{});
  EXPECT_EQ(daemon.events, (std::vector<std::string>{"Generated actions...", "   ResGroup is Online: rg/ResGroup/VEK.ResourceGroup",
                                                     "ResGroup Quorum Uninitialized: rg/ResGroup/VEK.ResourceGroup",
                                                     "ResGroup Quorum is Unknown: rg/ResGroup/VEK.ResourceGroup",
                                                     "ResGroup Move Status is None: rg/ResGroup/VEK.ResourceGroup",
                                                     "...end of generated actions", "...End of sequence."}));
}

}  // namespace
