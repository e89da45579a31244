#include "daemon/bridge/tests/BridgeWorld.h"

namespace {

// The daemon's policy through the bridge with real model objects: the engine started as
// the daemon starts it, a group nominally online of db, app DependsOn db and web
// StartsAfter app on one node; each member is ordered online after what it needs, and the
// group's observed state reaches the model group.
class KarvPolicy : public BridgeFixture {
 protected:
  KarvPolicy() {
    EXPECT_EQ(bridge->beginSequence(), RC_OK);
    EXPECT_EQ(bridge->startKARV(), RC_OK);
    EXPECT_EQ(bridge->setQuorum(true, false), RC_OK);
    EXPECT_EQ(bridge->setSession(true), RC_OK);
    EXPECT_EQ(bridge->setPublishers("ALL"), RC_OK);
    n1->NodeState = NODE_UP;
    EXPECT_EQ(bridge->defineNode(n1), RC_OK);
  }
  ~KarvPolicy() override {
    for (Action *action : out) delete action;
  }
  // The sequence ended: its online orders as the names of their targets.
  std::vector<std::string> ordered() {
    std::vector<std::string> names;
    for (Action *action : drain()) {
      out.push_back(action);
      names.push_back(std::string(action->requestedAction == ACT_SEND_ONLINE ? "online " : "other ") +
                      action->getTarget()->rsrcName);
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

  Node *n1 = node(1);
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
  EXPECT_EQ(ordered(), std::vector<std::string>{"online db"});
  reach(db);
  EXPECT_EQ(ordered(), std::vector<std::string>{"online app"});
  // Through the binder's plain copies: what it depends on, and the group that holds it.
  EXPECT_EQ(out.back()->getSupporters(), (std::list<ResBase *>{db, rg1}));
  reach(app);
  EXPECT_EQ(ordered(), std::vector<std::string>{"online web"});
  EXPECT_EQ(out.back()->getSupporters(), (std::list<ResBase *>{app, rg1}));
  reach(web);
  EXPECT_EQ(ordered(), std::vector<std::string>{});
  EXPECT_EQ(rg1->getRGState(), WQT_OPSTATE_ONLINE);
  EXPECT_EQ(number(rg1, "status/observed"), 512U);
  EXPECT_EQ(bridge->endSequence(nullptr), RC_OK);
}

}  // namespace
