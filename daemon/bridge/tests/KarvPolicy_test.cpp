#include "daemon/bridge/tests/BridgeWorld.h"

namespace {

// The daemon's policy through the bridge with real model objects: the engine started as
// the daemon starts it, a group nominally online of db, app DependsOn db and web
// StartsAfter app on one node; each member is ordered online after what it needs, and the
// group's observed state reaches the model group.
class KarvPolicy : public BridgeFixture {
 protected:
  KarvPolicy() {
    startWithNodes({n1, n2});
    EXPECT_EQ(bridge->setPublishers("ALL"), RC_OK);
  }
  ~KarvPolicy() override {
    for (Action *action : out) delete action;
  }
  // The sequence ended: its online orders as the names of their targets.
  std::vector<std::string> ordered() {
    std::vector<std::string> names;
    for (Action *action : drain()) {
      out.push_back(action);
      auto *target = static_cast<Resource *>(action->getTarget());
      names.push_back(std::string(action->requestedAction == ACT_SEND_ONLINE ? "online " : "other ") +
                      target->rsrcName + "@" + target->getNode()->rsrcName);
    }
    EXPECT_EQ(bridge->beginSequence(), RC_OK);
    return names;
  }
  // The member's order accepted, and the member online.
  void reach(Resource *member) {
    auto it = std::find_if(out.begin(), out.end(), [member](Action *a) { return a->getTarget() == member; });
    ASSERT_NE(it, out.end());
    Action *action = *it;
    out.erase(it);
    EXPECT_EQ(bridge->returnAction(ACCEPTED_RC, action), RC_OK);
    member->setState(WQT_OPSTATE_ONLINE);
    EXPECT_EQ(bridge->reportState(member, WQT_OPSTATE_ONLINE), RC_OK);
  }

  Node *n1 = node(1), *n2 = node(2);
  std::vector<Action *> out;
};

TEST_F(KarvPolicy, MembersStartAfterWhatTheyNeedAndTheGroupComesOnline) {
  RG *rg1 = group("rg1", 0, WQT_OPSTATE_ONLINE);
  rg1->addAllowedNode(n1);
  Resource *db = fixed("db", n1, rg1);
  Resource *app = fixed("app", n1, rg1);
  Resource *web = fixed("web", n1, rg1);
  relationship(app, {db}, DEPENDSON);
  relationship(web, {app}, STARTAFTER);
  for (Resource *member : {db, app, web}) member->setState(WQT_OPSTATE_OFFLINE);
  ASSERT_EQ(bridge->defineResource(rg1), RC_OK);
  EXPECT_EQ(ordered(), std::vector<std::string>{"online db@n1"});
  reach(db);
  EXPECT_EQ(ordered(), std::vector<std::string>{"online app@n1"});
  // Through the binder's plain copies: what it depends on, and the group that holds it.
  EXPECT_EQ(out.back()->getSupporters(), (std::list<ResBase *>{db, rg1}));
  reach(app);
  EXPECT_EQ(ordered(), std::vector<std::string>{"online web@n1"});
  EXPECT_EQ(out.back()->getSupporters(), (std::list<ResBase *>{app, rg1}));
  reach(web);
  EXPECT_EQ(ordered(), std::vector<std::string>{});
  EXPECT_EQ(rg1->getRGState(), WQT_OPSTATE_ONLINE);
  EXPECT_EQ(number(rg1, "status/observed"), 512U);
  EXPECT_EQ(bridge->endSequence(nullptr), RC_OK);
}

// A floating resource is started on the first node of its node list; a node that leaves
// is waited for while its recovery is suspended, then the resource moves to the other.
TEST_F(KarvPolicy, AFloatingResourceFailsOverOnceTheLostNodeIsGivenUp) {
  RG *rg1 = group("rg1", 0, WQT_OPSTATE_ONLINE);
  for (Node *n : {n1, n2}) rg1->addAllowedNode(n);
  Resource *ip = fixed("ip", nullptr, rg1);
  ip->setType(WQT_TYPE_FLOATING);
  const uint64_t nodeIds[] = {n1->getNodeID(), n2->getNodeID()};
  ip->setNodeList(nodeIds, 2);
  Resource *on1 = fixed("ip", n1);
  Resource *on2 = fixed("ip", n2);
  for (Resource *constituent : {on1, on2}) {
    constituent->ResSwitch(ip);
    constituent->setState(WQT_OPSTATE_OFFLINE);
  }
  ASSERT_EQ(bridge->defineResource(rg1), RC_OK);
  EXPECT_EQ(ordered(), std::vector<std::string>{"online ip@n1"});
  reach(on1);
  EXPECT_EQ(ordered(), std::vector<std::string>{});
  EXPECT_EQ(number(rg1, "status/observed"), 512U);
  EXPECT_EQ(bridge->setSuspended(n1, true), RC_OK);
  n1->NodeState = NODE_DOWN;
  EXPECT_EQ(bridge->reportState(n1, NODE_DOWN), RC_OK);
  EXPECT_EQ(ordered(), std::vector<std::string>{}) << "nothing while n1 may come back";
  EXPECT_EQ(bridge->setSuspended(n1, false), RC_OK);
  EXPECT_EQ(ordered(), std::vector<std::string>{"online ip@n2"});
  reach(on2);
  EXPECT_EQ(ordered(), std::vector<std::string>{});
  EXPECT_EQ(rg1->getRGState(), WQT_OPSTATE_ONLINE);
  EXPECT_EQ(bridge->endSequence(nullptr), RC_OK);
}

// A tree that goes away is dropped from the engine, whose disconnects end its hold on
// every object of the tree.
TEST_F(KarvPolicy, ADeletedTreeIsDisconnected) {
  RG *rg1 = group("rg1");
  rg1->addAllowedNode(n1);
  Resource *web = fixed("web", n1, rg1);
  web->setState(WQT_OPSTATE_OFFLINE);
  ASSERT_EQ(bridge->defineResource(rg1), RC_OK);
  EXPECT_EQ(ordered(), std::vector<std::string>{});
  EXPECT_TRUE(web->isTouched());
  ASSERT_EQ(bridge->deleteResource(rg1), RC_OK);
  EXPECT_EQ(ordered(), std::vector<std::string>{});
  EXPECT_EQ(engine(web), nullptr);
  EXPECT_FALSE(bridge->handles().holds(web));
  EXPECT_FALSE(bridge->handles().holds(rg1));
  EXPECT_FALSE(web->isTouched());
  EXPECT_EQ(bridge->endSequence(nullptr), RC_OK);
}

}  // namespace
