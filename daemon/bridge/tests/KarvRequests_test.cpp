#include "daemon/bridge/tests/BridgeWorld.h"
#include "daemon/model/Request.h"
#include "daemon/model/RequestWork.h"
#include "engine/model/ZelBridgeCallbacks.h"

namespace {

class KarvRequests : public BridgeFixture {
 protected:
  KarvRequests() {
    EXPECT_EQ(bridge->beginSequence(), RC_OK);
    for (Node *n : {n1, n2}) EXPECT_EQ(bridge->defineNode(n), RC_OK);
    top->addAllowedNode(n1);
    top->addAllowedNode(n2);
    EXPECT_EQ(bridge->defineResource(top), RC_OK);
    bridge->Sync_Config();
  }
  ~KarvRequests() override { EXPECT_EQ(bridge->endSequence(nullptr), RC_OK); }

  static std::unique_ptr<request> make(uint32_t action, const char *source, uint32_t priority = 0, uint32_t flag = 0) {
    auto made = std::make_unique<request>(action, source, true);
    made->priority = priority;
    made->flag = flag;
    return made;
  }
  bool event(const std::string &line) {
    return std::find(daemon.events.begin(), daemon.events.end(), line) != daemon.events.end();
  }

  Node *n1 = node(1), *n2 = node(2);
  RG *top = group("top");
  Resource *app = fixed("app", n1, top);
  const std::string topName = "top/ResGroup/VEK.ResourceGroup";
};

// A given list through MODIFY_REQUEST: a start, its withdrawal and a stop reach the engine,
// and the list ends empty.
TEST_F(KarvRequests, StartWithdrawalAndStopOfAGivenListReachTheEngine) {
  RequestWork work(top, {});
  work.workList().push_back(make(REQUEST_START, "Operator"));
  work.workList().push_back(nullptr);
  work.workList().push_back(make(REQUEST_START, "Operator", 0, REQUEST_FLAG_CANCELLED));
  work.workList().push_back(make(REQUEST_STOP, "automation", 2));
  KarvArgs args;
  args.a.vp = top;
  args.b.vp = work.parm.vp;
  EXPECT_EQ(bridge->call(MODIFY_REQUEST, args, nullptr), RC_OK);
  EXPECT_TRUE(work.workList().empty());
  EXPECT_TRUE(event("ModifyAttrRequests: Online request injected:: " + topName));
  EXPECT_TRUE(event("ModifyAttrRequests: Nominal State request removed:: " + topName));
  EXPECT_TRUE(event("ModifyAttrRequests: Offline request injected:: " + topName));
}

// A move without nodes takes the nodes the group's members run on; a move for a resource
// that is not a group ends the command there, and the requests behind it are dropped.
TEST_F(KarvRequests, AMoveAwayFromWhereTheGroupRunsAndNoMoveForANonGroup) {
  RequestList moves;
  moves.push_back(make(REQUEST_MOVE, "Operator", 1));
  EXPECT_EQ(bridge->modifyAttr(top, 0x40, &moves), RC_OK);
  EXPECT_TRUE(moves.empty());
  EXPECT_TRUE(daemon.logged("modifyAttrRequests, Move away from : n1/Node/VEK.PeerNode"));
  EXPECT_TRUE(event("ModifyAttrRequests: Move request injected:: " + topName));
  // The engine tells of the move request it drops once evaluated, at the engine's priority.
  EXPECT_TRUE(daemon.logged("NotifyNewRequest: source Operator action 2 priority 1 flag 4: " + topName));

  RequestList refused;
  refused.push_back(make(REQUEST_MOVE, "Operator"));
  refused.push_back(make(REQUEST_START, "Operator"));
  daemon.events.clear();
  EXPECT_EQ(bridge->modifyAttr(app, 0x40, &refused), RC_NOGO);
  EXPECT_TRUE(refused.empty());
  EXPECT_TRUE(daemon.logged("ModifyAttrRequests: Move called for non RG resource: app/Fixed/VEK.App/n1"));
  EXPECT_EQ(daemon.events, std::vector<std::string>{});
}

// Without a list the object's own new requests are taken (and its list left empty); an
// unknown action is refused while the others are still handled.
TEST_F(KarvRequests, TheObjectsOwnNewRequestsAndAnUnknownAction) {
  top->getNewRequest()->push_back(make(9, "Operator"));
  top->getNewRequest()->push_back(make(REQUEST_START, "ExtSched"));
  EXPECT_EQ(bridge->modifyAttr(top, 0x40), RC_OH_NO);
  EXPECT_TRUE(top->getNewRequest()->empty());
  EXPECT_TRUE(daemon.logged("Invalid Request action"));
  EXPECT_TRUE(event("ModifyAttrRequests: Online request injected:: " + topName));
}

// The queue's questions: a tree's check, orders waiting, an order's target, and the owned
// arguments of a refused call.
TEST_F(KarvRequests, TheQueuesSeamAnswersFromTheEngine) {
  KarvBridge &seam = *bridge;
  std::list<void *> problems;
  EXPECT_EQ(seam.checkTree(top->getRoot(), problems), RC_OK);
  EXPECT_TRUE(problems.empty());
  // The group's first evaluation left orders that no list collected.
  EXPECT_EQ(bridge->endSequence(nullptr), RC_OK);
  EXPECT_TRUE(seam.ordersWaiting());
  EXPECT_EQ(bridge->beginSequence(), RC_OK);
  for (Action *action : drain()) delete action;
  EXPECT_FALSE(seam.ordersWaiting());
  EXPECT_EQ(bridge->beginSequence(), RC_OK);

  auto *action = new Action(ACT_SEND_ONLINE, app);
  EXPECT_EQ(seam.actionTarget(action), app);
  EXPECT_EQ(seam.actionTarget(nullptr), nullptr);
  KarvArgs args;
  args.b.vp = action;
  seam.discardArguments(REJECT_ACTION, args);  // the action and its hold on `app` end
  RequestWork work(top, {});
  work.workList().push_back(make(REQUEST_START, "Operator"));
  args.b.vp = work.parm.vp;
  seam.discardArguments(MODIFY_REQUEST, args);
  EXPECT_TRUE(work.workList().empty());
}

}  // namespace

namespace {

// The engine's notice of a request it satisfies reaches the object's request of that source.
TEST_F(KarvRequests, ANoticeMarksTheObjectsRequestOfThatSource) {
  top->getRequest()->push_back(make(REQUEST_START, "Operator"));
  top->getRequest()->push_back(make(REQUEST_STOP, "Automation"));
  top->getRequest()->back()->flag = 1;
  void *number = nullptr;
  ASSERT_EQ(std::sscanf(bridge->holdObject(top).c_str(), "%p", &number), 1);
  TOLVA_notifyNewRequest(number, 0x01728000, 8, "Operator", 0);
  EXPECT_EQ(top->getRequest()->front()->flag, 1U);
  EXPECT_EQ(top->getRequest()->back()->flag, 0U);
  top->getRequest()->clear();
}

}  // namespace
