#include "daemon/bridge/tests/BridgeWorld.h"

namespace {

class KarvMakeResource : public BridgeFixture {
 protected:
  KarvMakeResource() {
    EXPECT_EQ(bridge->beginSequence(), RC_OK);
    for (Node *n : {n1, n2, n3}) EXPECT_EQ(bridge->defineNode(n), RC_OK);
  }
  std::vector<uint32_t> mask(ResBase *object) {
    return {number(object, "node/mask_0"), number(object, "node/mask_1"), number(object, "node/mask_2"),
            number(object, "node/mask_3")};
  }
  // The object's forward relationships as "name>partner".
  std::vector<std::string> relationships(ResBase *object) {
    std::vector<std::string> links;
    if (ZelResource *resource = engine(object))
      resource->forEachRelationshipPartner(
          ZelRelationship::FORWARD,
          [](const char *relationship, const char *partner, void *data) {
            static_cast<std::vector<std::string> *>(data)->push_back(std::string(relationship) + ">" + partner);
            return 1;
          },
          &links);
    std::sort(links.begin(), links.end());
    return links;
  }

  Node *n1 = node(1), *n2 = node(2), *n3 = node(3);
};

// Two trees made in one pass: masks from allowed nodes narrowed by the parent, a nested
// group as the engine group's member, a group the parent leaves no node for, fixed members
// bound to their group, and managed relationships under their bind names.
TEST_F(KarvMakeResource, TwoTreesInOnePass) {
  RG *top = group("top", 0, WQT_OPSTATE_ONLINE);
  for (Node *n : {n1, n2}) top->addAllowedNode(n);
  Resource *web = fixed("web", n1, top);
  Resource *db = fixed("db", n2, top);
  RG *inner = group("inner");
  inner->addAllowedNode(n2);
  inner->addAllowedNode(n3);
  nest(inner, top);
  RG *outside = group("outside");
  outside->addAllowedNode(n3);
  nest(outside, inner);  // n3 only, but inner leaves n2 and top n1, n2: no node
  relationship(web, {db}, DEPENDSON);
  relationship(web, {db}, STARTAFTER, IFONLINE);
  RG *other = group("other");
  other->addAllowedNode(n3);
  ASSERT_EQ(bridge->defineResource(top), RC_OK);
  ASSERT_EQ(bridge->defineResource(other), RC_OK);
  const uint32_t tokenBefore = bridge->configToken();
  EXPECT_EQ(drain(), std::vector<Action *>{});
  EXPECT_EQ(bridge->configToken(), tokenBefore + 1);

  EXPECT_EQ(mask(top), (std::vector<uint32_t>{3, 0, 0, 0}));
  EXPECT_EQ(mask(web), (std::vector<uint32_t>{1, 0, 0, 0}));
  EXPECT_EQ(mask(inner), (std::vector<uint32_t>{2, 0, 0, 0}));
  EXPECT_EQ(mask(outside), (std::vector<uint32_t>{0, 0, 0, 0}));
  EXPECT_EQ(number(outside, "resource/disallowed"), 1U);
  EXPECT_EQ(text(outside, "resource/disallowed"), "Disallowed at Config load");
  EXPECT_EQ(mask(other), (std::vector<uint32_t>{4, 0, 0, 0}));
  // The nested group is the engine group's member; the fixed members are bound to it.
  EXPECT_EQ(relationships(top),
            (std::vector<std::string>{"HasMember>inner/ResGroup/VEK.ResourceGroup", "InCluster>Cluster",
                                      "bind/HasMember>db/Fixed/VEK.App/n2", "bind/HasMember>web/Fixed/VEK.App/n1"}));
  EXPECT_EQ(relationships(web),
            (std::vector<std::string>{"Collocated>db/Fixed/VEK.App/n2", "RunsOn>n1/Node/VEK.PeerNode",
                                      "bind/DependsOn>db/Fixed/VEK.App/n2",
                                      "bind/StartsAfter/IfOnline>db/Fixed/VEK.App/n2"}));
  EXPECT_EQ(number(top, "status/desired/default"), 1U);
  EXPECT_EQ(number(top, "resource/nature"), 8U);
  EXPECT_EQ(text(web, "resource/nature"), "Fixed");
  EXPECT_EQ(number(web, "resource/controllable"), 0U);
  EXPECT_EQ(number(web, "config/token"), bridge->configToken());
  // Every object made is held under a handle of its own.
  ResBase *found = nullptr;
  EXPECT_EQ(bridge->handles().find(text(web, "config/pointer").c_str(), found), EngineHandles::PARSED_OBJECT);
  EXPECT_EQ(found, web);
  EXPECT_TRUE(web->isTouched());
  EXPECT_NE(text(web, "config/pointer"), text(db, "config/pointer"));

  // The tree deleted: the next pass drops its resources.
  EXPECT_EQ(bridge->beginSequence(), RC_OK);
  ASSERT_EQ(bridge->deleteResource(other), RC_OK);
  EXPECT_EQ(drain(), std::vector<Action *>{});
  EXPECT_EQ(engine(other), nullptr);
  EXPECT_NE(engine(top), nullptr);
}

// An online order carries the objects the resource starts after or depends on, and the
// group that holds it as a member, each once; "bind/" names do not count.
TEST_F(KarvMakeResource, AnOnlineOrderCarriesItsSupportersOnce) {
  RG *top = group("top");
  top->addAllowedNode(n1);
  Resource *web = fixed("web", n1, top);
  Resource *db = fixed("db", n1, top);
  RG *inner = group("inner");
  inner->addAllowedNode(n1);
  nest(inner, top);
  relationship(web, {db}, DEPENDSON);  // "bind/DependsOn": not a supporter by itself
  ASSERT_EQ(bridge->defineResource(top), RC_OK);
  EXPECT_EQ(drain(), std::vector<Action *>{});
  EXPECT_EQ(bridge->beginSequence(), RC_OK);
  ASSERT_EQ(bridge->facade()->Zel_Ins_Update_Configuration("TOLVA Resources", 1), 0);
  for (const char *relationship : {"StartsAfter/IfOnline", "DependsOn"}) {
    bridge->selectResource(web);
    EXPECT_EQ(bridge->facade()->Zel_Ins_Add_Relationship(relationship, "db/Fixed/VEK.App/n1"), 0);
  }
  ASSERT_EQ(bridge->facade()->Zel_Ins_Complete_Configuration(), 0);
  for (ResBase *object : {static_cast<ResBase *>(web), static_cast<ResBase *>(inner)})
    queueOrder("ClusterManager", 1, {{"config/pointer", 0, text(object, "config/pointer")}, {"flag/failed", 0, ""}});
  std::vector<Action *> actions = drain();
  ASSERT_EQ(actions.size(), 2U);
  EXPECT_EQ(actions[0]->getTarget(), inner);
  EXPECT_EQ(actions[0]->getSupporters(), std::list<ResBase *>{top});
  EXPECT_EQ(actions[1]->getTarget(), web);
  EXPECT_EQ(actions[1]->getSupporters(), std::list<ResBase *>{db});
  for (Action *action : actions) delete action;
}

// An object whose engine name would be too long is not made, and its container goes on.
TEST_F(KarvMakeResource, AnObjectWithATooLongNameIsSkipped) {
  RG *top = group("top");
  top->addAllowedNode(n1);
  fixed(std::string(240, 'x').c_str(), n1, top);
  Resource *web = fixed("web", n1, top);
  ASSERT_EQ(bridge->defineResource(top), RC_OK);
  EXPECT_EQ(drain(), std::vector<Action *>{});
  EXPECT_EQ(bridge->facade()->findResource("(to long)"), nullptr);
  EXPECT_NE(engine(web), nullptr);
  EXPECT_TRUE(daemon.logged("WARNING: Engine name too long, object not made: " + std::string(240, 'x')));
}

// A floating resource selects its constituents numbered in the order of its node list.
TEST_F(KarvMakeResource, AFloatingResourceSelectsItsConstituentsInNodeListOrder) {
  RG *top = group("top");
  for (Node *n : {n1, n2, n3}) top->addAllowedNode(n);
  Resource *ip = fixed("ip", nullptr, top);
  ip->setType(WQT_TYPE_FLOATING);
  const uint64_t order[] = {n3->getNodeID(), n1->getNodeID(), n2->getNodeID()};
  ip->setNodeList(order, 3);
  for (Node *n : {n1, n2, n3}) fixed("ip", n)->ResSwitch(ip);
  ASSERT_EQ(bridge->defineResource(top), RC_OK);
  EXPECT_EQ(drain(), std::vector<Action *>{});
  EXPECT_EQ(relationships(ip), (std::vector<std::string>{
                                   "InCluster>Cluster", "Selectable>ip/Fixed/VEK.App/n1", "Selectable>ip/Fixed/VEK.App/n2",
                                   "Selectable>ip/Fixed/VEK.App/n3", "Selects/1>ip/Fixed/VEK.App/n3",
                                   "Selects/2>ip/Fixed/VEK.App/n1", "Selects/3>ip/Fixed/VEK.App/n2"}));
  EXPECT_EQ(mask(ip), (std::vector<uint32_t>{7, 0, 0, 0}));
  EXPECT_EQ(text(ip, "resource/nature"), "Floating Selector");
  EXPECT_EQ(number(ip, "policy/selection"), 1U);
  EXPECT_EQ(text(ip, "resource/quorum"), "Resource Based Quorum is Unknown");
  EXPECT_EQ(text(ip, "resource/health"), "Not applicable");
  EXPECT_EQ(text(ip, "status/move"), "Resource Move State is Not Supported");  // none reported yet
  EXPECT_EQ(relationships(top).back(), "bind/HasMember>ip/Float/VEK.App");
}

TEST(KarvRelationships, NamesByKindAndCondition) {
  BridgeWorld world(false);
  TOLVA_KARV &bridge = *world.bridge;
  EXPECT_EQ(bridge.makeRelName(false, STARTAFTER, IFONLINE), "StartsAfter/IfOnline");
  EXPECT_EQ(bridge.makeRelName(true, STARTAFTER, IFONLINE), "bind/StartsAfter/IfOnline");
  EXPECT_EQ(bridge.makeRelName(true, STOPSAFTER, NOCONDITION), "bind/StopsAfter");
  EXPECT_EQ(bridge.makeRelName(true, DEPENDSONANY, IFNOTOFFLINE), "bind/DependsOn/IfNotOffline");
  EXPECT_EQ(bridge.makeRelName(true, COLLOCATE, IFNOTOFFLINE), "Collocated/IfNotOffline");
  EXPECT_EQ(bridge.makeRelName(true, ANTIAFFINITY, IFOFFLINE), "AntiAffinity/IfOffline");
  EXPECT_EQ(bridge.makeRelName(false, FORCEDOWN, IFNOTONLINE), "ForceDown/IfNotOnline");
  EXPECT_EQ(bridge.makeRelName(false, STARTABLE, 9), "IsStartable");
  EXPECT_EQ(bridge.getRc(), RC_OK);
  EXPECT_EQ(bridge.makeRelName(false, 11, IFONLINE), "/IfOnline");
  EXPECT_EQ(bridge.getRc(), RC_SNO);
}

}  // namespace
