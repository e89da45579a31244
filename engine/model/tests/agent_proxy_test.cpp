/*
 * Follows orders and events from a resource through its role links into agent proxies and on, when
 * a work item ends, to the bridge's queue, the reply's tables and the outgoing messages. The
 * fixture installs its own queue as the global one and makes one proxy with a role of two orders.
 * endWorkItem() harvests by evaluating the structure with the work item's context, and popAll()
 * then empties the queue, so that the next check sees only the next harvest. The order texts and
 * records are also tested on their own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/model/AgentOrder.h"
#include "engine/model/ZelAgentProxy.h"
#include "engine/model/testing/ModelFixture.h"
#include "engine/model/tests/WorkItemContext.h"

namespace {

class AgentProxyTest : public ModelFixture {
 protected:
  AgentProxyTest() : work(*structure) {
    // The harvest reaches the queue through this global, so it has to be set before the first
    // endWorkItem() and cleared before the queue member is destroyed.
    gv_pAgentQueue = &queue;
    agent = structure->createAgent(ZelAgentProxy::cv_szTolvaAgentId);
    // The 0 makes the role one that is not shared. The 8 is the id of the order that a disconnect
    // yields; a role made with 0 there yields none.
    role = structure->createRole("ClusterManager", 0, 8);
    online = role->createOrder(1, 0, "online", static_cast<const char *>(nullptr));
    offline = role->createOrder(2, 0, "offline", static_cast<const char *>(nullptr));
  }
  ~AgentProxyTest() override {
    gv_pAgentQueue = nullptr;
    gv_pAgentOrder = nullptr;
  }
  void endWorkItem() { structure->evaluate(&work, 1); }
  // "role:order@resource" of every record, in the order the bridge pops them.
  std::vector<std::string> popAll() {
    std::vector<std::string> out;
    // A dequeued record belongs to the caller, who deletes it after copying its texts; null marks
    // the end of the queue.
    while (AgentOrder *order = queue.dequeueOrder()) {
      out.push_back(std::string(order->role) + ":" + std::to_string(order->orderId) + "@" +
                    static_cast<const char *>(order->resourceName));
      delete order;
    }
    return out;
  }
  // Gives 0 both when the reply has no such table and when the table is empty.
  std::size_t ordersTableRows() {
    ZelDataVector::OutMsg::Table *table = work.inpMsg.getOutMsg()->locateTable(0x80000103);
    return table != nullptr ? table->getNumberOfRows() : 0;
  }

  AgentQueue queue;
  WorkItemContext work;
  ZelAgentProxy *agent = nullptr;
  ZelAgent::Role *role = nullptr;
  ZelAgent::Order *online = nullptr;
  ZelAgent::Order *offline = nullptr;
};

TEST_F(AgentProxyTest, ACounterMaskDecidesWhetherALaterOrderCancelsAnEarlierOne) {
  struct Case {
    std::uint32_t offlineCounterMask;
    std::vector<std::string> expected;
  };
  // With mask 0 the offline order cancels the online order still pending, which leaves one record.
  // With mask 1 both stay, and the repeated offline order adds no third.
  const Case cases[] = {
      {0, {"ClusterManager:2@web"}},
      {1, {"ClusterManager:2@web", "ClusterManager:1@web"}},  // ascending harvest, newest popped first
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.offlineCounterMask);
    offline->setCounterMask(c.offlineCounterMask);
    ZelResource *web = resource("web");
    web->linkToAgent(role, agent);
    web->sendOrder(online);
    web->sendOrder(offline);
    web->sendOrder(offline);  // a repeated order changes nothing
    endWorkItem();
    EXPECT_EQ(popAll(), c.expected);
    EXPECT_EQ(ordersTableRows(), c.expected.size());
    endWorkItem();
    EXPECT_TRUE(popAll().empty()) << "a harvest leaves nothing pending";
    // The link outlives the resource until the next harvest, which sends order 8 for it. That also
    // leaves nothing behind for the next case, which makes web again.
    structure->destroyResource(web);
    endWorkItem();
    EXPECT_EQ(popAll(), std::vector<std::string>{"ClusterManager:8@web"});
  }
}

TEST_F(AgentProxyTest, OrderVariablesTravelWithTheRecordUpToFifteenAndAllReachTheTable) {
  ZelResource *web = resource("web");
  web->linkToAgent(role, agent);
  for (int i = 0; i < 17; ++i) {
    // Gives order/var00 to order/var16, with the tens digit chosen by hand so that all names have
    // the same length.
    const std::string name = "order/var" + std::to_string(i < 10 ? 0 : 1) + std::to_string(i % 10);
    online->addOrderVariable(name.c_str());
    web->setVar(name.c_str(), 100 + i, i % 2 == 0 ? "even" : nullptr);
  }
  online->addResetVariable("order/var00");
  web->sendOrder(online);
  endWorkItem();
  ASSERT_TRUE(queue.hasMoreOrders());
  // Looks at the first record in place, without dequeuing it, so that popAll() still finds and
  // deletes it at the end.
  AgentOrder *order = queue.orders;
  unsigned filled = 0;
  for (unsigned i = 0; i < AgentOrder::cv_uMaxParms; ++i)
    if (order->strParmIds[i].length() != 0) ++filled;
  // Of the 17 variables, 15 fill a slot in the record; slots with an empty id are unused.
  EXPECT_EQ(filled, 15U);
  ZelDataVector::OutMsg::Table *table = work.inpMsg.getOutMsg()->locateTable(0x80000103);
  ASSERT_NE(table, nullptr);
  // The variables share the single row of their order instead of taking a row each.
  EXPECT_EQ(table->getNumberOfRows(), 1U);
  EXPECT_EQ(web->getVariable("order/var00"), 0U) << "reset variables are reset after the harvest";
  EXPECT_EQ(web->getVariable("order/var01"), 101U);
  popAll();
}

TEST(OrderTextTest, ReadAsAnIStringItShowsItsLatestTextAndComparesByText) {
  OrderText text;
  EXPECT_STREQ(static_cast<const char *>(static_cast<const IString &>(text)), "");
  text = "online";
  const IString &shown = text;
  EXPECT_STREQ(static_cast<const char *>(shown), "online");
  text = "offline";  // a changed text is shown anew, never the earlier one
  EXPECT_STREQ(static_cast<const char *>(static_cast<const IString &>(text)), "offline");
  EXPECT_EQ(text.length(), 7U);
  // The copy has an address of its own, so equality has to come from the characters and not from
  // the pointers.
  const std::string copy = "offline";
  EXPECT_TRUE(text == copy.c_str());
  EXPECT_TRUE(text != "online");
  EXPECT_TRUE(text != nullptr);
  // Setting null reads back as an empty text of length 0, although a text that is set differs from
  // null.
  text = nullptr;
  EXPECT_STREQ(text, "");
  EXPECT_EQ(text.length(), 0U);
}

// A record keeps its texts in its own room until that is full, then each in a block of its
// own; either way every text reads back whole, also one set again from its own characters.
TEST(AgentOrderTest, KeptTextsReadBackWhetherInTheRecordsRoomOrBeyondIt) {
  // Both arrays take these texts, so 2 times 1050 characters are kept in one record. The short
  // text at the end comes after the long ones to show that small texts are still kept correctly
  // then.
  const std::size_t lengths[] = {0, 1, 7, 8, 15, 16, 100, 300, 600, 3};
  AgentOrder order(nullptr, nullptr, 1);
  EXPECT_EQ(order.role.length(), 0U);
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < std::size(lengths); ++i) {
    // Each slot repeats its own letter, from a for slot 0 to j for slot 9, so a text written over
    // another one would show.
    texts.push_back(std::string(lengths[i], static_cast<char>('a' + i)));
    order.keep(order.strParms[i], texts[i].c_str(), texts[i].size());
    order.keep(order.strParmIds[i], texts[i].c_str(), texts[i].size());
  }
  // Reading starts only after everything is kept, so damage done to an early text by a later one
  // is noticed.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(lengths[i]);
    EXPECT_EQ(order.strParms[i].length(), lengths[i]);
    EXPECT_STREQ(order.strParms[i], texts[i].c_str());
    EXPECT_TRUE(order.strParmIds[i] == texts[i].c_str());
    EXPECT_STREQ(static_cast<const char *>(static_cast<const IString &>(order.strParmIds[i])), texts[i].c_str());
    // Source and target are the same characters here, so the old text must stay readable until it
    // has been copied.
    order.keep(order.strParms[i], order.strParms[i].c_str(), order.strParms[i].length());
    order.strParmIds[i] = order.strParmIds[i].c_str();
    EXPECT_STREQ(order.strParms[i], texts[i].c_str());
    EXPECT_STREQ(order.strParmIds[i], texts[i].c_str());
  }
}

TEST_F(AgentProxyTest, ADisconnectDropsPendingOrdersAndYieldsOneDisconnectOrderForTheResource) {
  ZelResource *web = resource("web");
  web->setVar("config/pointer", 7, "0x1234");
  web->linkToAgent(role, agent);
  web->sendOrder(online);
  structure->destroyResource(web);
  endWorkItem();
  ASSERT_TRUE(queue.hasMoreOrders());
  AgentOrder *order = queue.orders;
  EXPECT_EQ(order->orderId, 8U);
  EXPECT_EQ(std::string(order->resourceName), "web");
  // The disconnect order carries this variable's id, number and text in slot 0, although no test
  // step added it as an order variable.
  EXPECT_EQ(std::string(order->strParmIds[0]), "config/pointer");
  EXPECT_EQ(order->intParms[0], 7U);
  EXPECT_EQ(std::string(order->strParms[0]), "0x1234");
  EXPECT_EQ(popAll().size(), 1U);
  endWorkItem();
  EXPECT_TRUE(popAll().empty()) << "the disconnected link went with its harvest";

  ZelAgent::Role *quiet = structure->createRole("CMObserver", 0, 0);
  ZelResource *db = resource("db");
  db->linkToAgent(quiet, agent);
  structure->destroyResource(db);
  endWorkItem();
  EXPECT_TRUE(popAll().empty()) << "a role without a disconnect order harvests nothing";
}

TEST_F(AgentProxyTest, SeveralProxiesFillTheQueueWhileTheReplyKeepsTheLastOrdersTable) {
  ZelAgentProxy *other = structure->createAgent("Other/AGT");
  ZelResource *web = resource("web");
  // The 1 makes the role shared, so the link to the second proxy does not replace the link to the
  // first.
  ZelAgent::Role *shared = structure->createRole("Shared", 1, 0);
  ZelAgent::Order *start = shared->createOrder(1, 0, "start", static_cast<const char *>(nullptr));
  web->linkToAgent(shared, agent);
  web->linkToAgent(shared, other);
  web->sendOrder(start);
  endWorkItem();
  EXPECT_EQ(popAll().size(), 2U);
  EXPECT_EQ(ordersTableRows(), 1U) << "one orders table per reply: the last proxy's";
}

TEST_F(AgentProxyTest, TheDaemonsAgentAlwaysSendsItsEventsAndAProxyWithoutAddressDropsThem) {
  ZelAgentProxy *silent = structure->createAgent("Silent/AGT");
  agent->getEventTable(1, 1)->addBlock();
  silent->getEventTable(1, 1)->addBlock();
  agent->saveEventSubscriber("operator");
  endWorkItem();
  ZelAgentProxyOutMsg *msg = work.outMsgs.getFirstAgentProxyOutMsg();
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(msg->getContentsType(), ZelAgentProxyOutMsg::EVENTS);
  EXPECT_EQ(msg->getCommsAddress(), "comms/address");
  using InList = ZelListFor<ZelAgentProxyOutMsgs, ZelAgentProxyOutMsg>::Element;
  // The cast selects the base through which the message is chained in its holder, and with it the
  // right next pointer.
  EXPECT_EQ(static_cast<InList *>(msg)->getListNextElement(), nullptr) << "the proxy without address sent none";
  work.outMsgs.sendAgentProxyOutMsgs();
  EXPECT_EQ(test_bridge::calls().publishedEvents, 1U);
  EXPECT_EQ(work.outMsgs.getFirstAgentProxyOutMsg(), nullptr);
}

TEST_F(AgentProxyTest, ANatureChangeKeepsEveryProxyLinkBeyondSixteen) {
  ZelResource *group = resource("group");
  std::vector<ZelAgentProxy *> proxies;
  ZelAgent::Role *shared = structure->createRole("Shared", 1, 0);
  for (int i = 0; i < 20; ++i) {
    proxies.push_back(structure->createAgent(("P" + std::to_string(i) + "/AGT").c_str()));
    group->linkToAgent(shared, proxies.back());
  }
  // Saving has to come before the resource is destroyed, since its links go with it. The restore
  // then links a new resource of the same name.
  ZelAgentProxy::FIX_GROUP_NATURE_CHANGE_SaveAgentLinksInfo();
  structure->destroyResource(group);
  ZelResource *again = resource("group");
  ZelAgentProxy::FIX_GROUP_NATURE_CHANGE_RestoreAgentLinksInfo(again);
  for (ZelAgentProxy *proxy : proxies) EXPECT_TRUE(again->isLinkedWithAgent(shared, proxy));
}

}  // namespace
