/*
 * Exercises the links between resources, roles and agents: who receives an order, when one agent
 * displaces another, and what remains after any of the three is destroyed. A link is made from the
 * resource under a role and can be found from both ends, with locateAgentLinks on the resource and
 * locateRoleLinks on the agent, so the tests check that both ends agree. The agents are TestAgent
 * objects owned by the fixture, not by the structure, and their orders lists show what was
 * delivered.
 */
#include <memory>

#include "engine/model/ZelResourceAgentLinks.h"
#include "engine/model/testing/ModelFixture.h"
#include "engine/model/testing/TestAgent.h"

namespace {

class AgentTest : public ModelFixture {
 protected:
  // The agents go before the base fixture with its structure, so the resources they are linked to
  // still exist at that point.
  ~AgentTest() override { agents.clear(); }
  // Each agent is allocated on its own, so a pointer returned earlier stays valid when the vector
  // grows.
  TestAgent *agent() { return agents.emplace_back(std::make_unique<TestAgent>()).get(); }
  std::vector<std::unique_ptr<TestAgent>> agents;
};

TEST_F(AgentTest, AnOrderSentUnderARoleReachesEveryAgentLinkedUnderIt) {
  ZelAgent::Role *manager = structure->createRole("ClusterManager", 1, 0);
  ZelAgent::Role *observer = structure->createRole("CMObserver", 1, 0);
  ZelAgent::Order *online = manager->createOrder(1, 0, "online", nullptr);
  ZelAgent::Order *status = observer->createOrder(1, 0, "status", nullptr);
  ZelResource *r = resource("r");
  TestAgent *first = agent();
  TestAgent *second = agent();
  r->linkToAgent(manager, first);
  r->linkToAgent(manager, second);
  EXPECT_EQ(1, r->isOrderSupported(online));
  EXPECT_EQ(0, r->isOrderSupported(status));
  r->sendOrder(online);
  // Nobody is linked under CMObserver, so this order reaches no agent. Its id is 1 as well, so a
  // wrong delivery would show as a second 1@r.
  r->sendOrder(status);
  EXPECT_EQ(std::vector<std::string>{"1@r"}, first->orders);
  EXPECT_EQ(std::vector<std::string>{"1@r"}, second->orders);
}

TEST_F(AgentTest, UnderARoleThatIsNotSharedTheLastAgentLinkedIsTheOnlyOne) {
  // The first 0 makes the role not shared, so a new agent takes the place of the linked one.
  ZelAgent::Role *role = structure->createRole("GroupAutomater", 0, 0);
  ZelResource *r = resource("r");
  TestAgent *first = agent();
  TestAgent *second = agent();
  ZelAgent::Link *link = r->linkToAgent(role, first);
  // Linking the same agent again returns the existing link instead of making another.
  EXPECT_EQ(link, r->linkToAgent(role, first));
  r->linkToAgent(role, second);
  EXPECT_FALSE(r->isLinkedWithAgent(role, first));
  EXPECT_TRUE(r->isLinkedWithAgent(role, second));
  EXPECT_EQ(nullptr, first->locateRoleLinks(role));
  // The link to first went when second took over, so there is nothing to unlink and the call
  // returns 0.
  EXPECT_EQ(0, r->unlinkFromAgent(role, first));
  EXPECT_EQ(1, r->unlinkFromAgent(role, second));
  // The last unlink removes the role's entry on the resource and on the agent alike.
  EXPECT_EQ(nullptr, r->locateAgentLinks(role));
  EXPECT_EQ(nullptr, second->locateRoleLinks(role));
}

TEST_F(AgentTest, RequiredTriggersFollowTheLinksAndWaitForTheirTrigger) {
  ZelAgent::Role *role = structure->createRole("GroupObserver", 1, 0);
  ZelResource *r = resource("r");
  r->setVarInt("agent/GroupObserver/disconnected", 1);
  TestAgent *observer = agent();
  r->linkToAgent(role, observer);
  // Linking under the role clears this variable, which was set to 1 beforehand.
  EXPECT_EQ(0U, value(r, "agent/GroupObserver/disconnected"));
  role->addRequiredTrigger("T");
  // A required trigger that does not exist counts as one broken dependency. Creating T brings the
  // count to 0 and makes r, already linked under the role, a member of T.
  EXPECT_EQ(1U, role->getNumOfBrokenTriDependencies());
  ZelResource::Trigger *t = trigger("T");
  EXPECT_EQ(0U, role->getNumOfBrokenTriDependencies());
  EXPECT_TRUE(t->hasResource(r));
  structure->destroyTrigger("T");
  EXPECT_EQ(1U, role->getNumOfBrokenTriDependencies());
  t = trigger("T");
  EXPECT_TRUE(t->hasResource(r));
  // Membership came only from the role link, so it ends with that link.
  r->unlinkFromAgent(role, observer);
  EXPECT_FALSE(t->hasResource(r));
}

TEST_F(AgentTest, AnOrderDefinedTwiceIsOneOrderWithTheNewValues) {
  ZelAgent::Role *role = structure->createRole("ClusterManager", 1, 0);
  ZelAgent::Order *order = role->createOrder(4, 1, "reset", "");
  order->addOrderVariable("status/observed");
  order->addOrderVariable("status/observed");
  EXPECT_EQ(1U, order->getOrderVariables().numberOfElements());
  EXPECT_FALSE(order->isLockable());
  // A known id returns the same object, so pointers to the order stay valid. Its counter mask goes
  // from 1 to 2, the variables gathered so far are dropped, and the name given last makes it
  // lockable.
  EXPECT_EQ(order, role->createOrder(4, 2, "reset again", "desiredStatus"));
  EXPECT_TRUE(order->getOrderVariables().isEmpty());
  EXPECT_EQ(2U, order->getCounterMask());
  EXPECT_TRUE(order->isLockable());
  IString id;
  order->getConfigObjectId(id);
  // The order id is appended as a single byte of value 4, not as the digit 4.
  EXPECT_EQ(std::string("ClusterManager::\x04"), id.c_str());
}

TEST_F(AgentTest, EachRoleOfAResourceFindsItsOwnLinksWhateverTheOrderOfLinksAndUnlinks) {
  const char *names[] = {"A", "B", "C", "D", "E"};
  std::vector<ZelAgent::Role *> roles;
  for (const char *name : names) roles.push_back(structure->createRole(name, 1, 0));
  ZelResource *r = resource("r");
  TestAgent *linked = agent();
  struct Step {
    unsigned role;
    bool link;
  };
  // All five roles are linked after five steps and none after twelve; the last two link and unlink
  // E alone. Entries are thus added and removed at the front, in the middle and at the end.
  const Step steps[] = {{2, true},  {0, true},  {4, true},  {1, true},  {3, true},  {1, false}, {0, false},
                        {1, true},  {4, false}, {2, false}, {3, false}, {1, false}, {4, true},  {4, false}};
  std::vector<bool> expected(roles.size(), false);
  for (const Step &step : steps) {
    if (step.link)
      r->linkToAgent(roles[step.role], linked);
    else
      EXPECT_EQ(1, r->unlinkFromAgent(roles[step.role], linked));
    expected[step.role] = step.link;
    // Every role is looked up after every step, also those not linked, which must give null and
    // not the links of another role.
    for (unsigned n = 0; n < roles.size(); ++n) {
      SCOPED_TRACE(names[n]);
      EXPECT_EQ(expected[n], r->isLinkedWithAgent(roles[n], linked));
      ZelResource::AgentLinks *links = r->locateAgentLinks(roles[n]);
      EXPECT_EQ(expected[n], links != nullptr);
      if (links != nullptr) {
        EXPECT_EQ(roles[n], links->getRole());
      }
    }
  }
}

TEST_F(AgentTest, ARoleOrOrderIsFoundByItsIdUntilItGoesAndOneMadeAgainIsFoundInItsPlace) {
  ZelAgent::Role *manager = structure->createRole("ClusterManager", 1, 0);
  ZelAgent::Role *observer = structure->createRole("CMObserver", 1, 0);
  ZelAgent::Order *online = manager->createOrder(1, 0, "online", nullptr);
  ZelAgent::Order *offline = manager->createOrder(2, 0, "offline", nullptr);
  struct Lookup {
    const char *role;
    ZelAgent::Role *expected;
  };
  // Repeated, alternating and unknown names would expose a lookup that answers from its previous
  // result.
  for (const Lookup &lookup : {Lookup{"CMObserver", observer}, Lookup{"CMObserver", observer},
                               Lookup{"ClusterManager", manager}, Lookup{"Other", nullptr},
                               Lookup{"ClusterManager", manager}})
    EXPECT_EQ(lookup.expected, structure->locateRole(lookup.role)) << lookup.role;
  // Order 4 was never created and must give null, also right after a hit.
  for (std::uint32_t id : {2U, 2U, 1U, 4U, 1U})
    EXPECT_EQ(id == 1 ? online : id == 2 ? offline : nullptr, manager->locateOrder(id)) << id;

  // Order 1 was the last one found, so a lookup still holding on to it would return the deleted
  // object next.
  ZelAgent::Order::cv_pFactory->deleteConfigObject(online);
  EXPECT_EQ(nullptr, manager->locateOrder(1));
  online = manager->createOrder(1, 0, "online", nullptr);
  EXPECT_EQ(online, manager->locateOrder(1));
  structure->destroyRole("CMObserver");
  EXPECT_EQ(nullptr, structure->locateRole("CMObserver"));
  observer = structure->createRole("CMObserver", 1, 0);
  EXPECT_EQ(observer, structure->locateRole("CMObserver"));
}

TEST_F(AgentTest, ResourcesRolesAndAgentsGoInAnyOrderWithoutLeavingLinks) {
  ZelAgent::Role *role = structure->createRole("ClusterManager", 1, 0);
  ZelResource *r = resource("r");
  ZelResource *s = resource("s");
  TestAgent *kept = agent();
  r->linkToAgent(role, kept);
  s->linkToAgent(role, kept);
  structure->destroyResource(r);
  ASSERT_NE(nullptr, kept->locateRoleLinks(role));
  // Only the link of r went; the one of s remains, so 2 links become 1.
  EXPECT_EQ(1U, kept->locateRoleLinks(role)->getNumberOfLinks());
  structure->destroyRole("ClusterManager");
  EXPECT_EQ(nullptr, s->locateAgentLinks(role));
  role = structure->createRole("ClusterManager", 1, 0);
  s->linkToAgent(role, agent());
  // Destroys both agents while s still exists, so the links have to be removed from the agent's
  // end this time.
  agents.clear();
  EXPECT_EQ(nullptr, s->locateAgentLinks(role));
}

}  // namespace
