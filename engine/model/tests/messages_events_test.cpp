/*
 * Exercises how messages sent to resources and events generated on them reach subscribed agents. A
 * subscription is a relationship from the agent to the resource whose name holds the user and
 * either a message class or a mask of event families. harvested() evaluates the structure, decodes
 * the vectors queued for the agents and returns the rows of one table. It also empties the queue,
 * so a call sees only what happened since the one before, and tests call it once after subscribing
 * to drop the events of their own setup.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/model/ZelAgentProxy.h"
#include "engine/model/ZelResourceMessage.h"
#include "engine/model/testing/ModelFixture.h"
#include "engine/model/testing/TableRows.h"
#include "engine/model/tests/WorkItemContext.h"

namespace {

using Word = ZelDataVector::Word;
constexpr Word kEventsTable = 0x80000105;
constexpr Word kSubscriptionsTable = 0x80000106;
constexpr Word kMessagesTable = 0x80000102;

class MessagesEventsTest : public ModelFixture {
 protected:
  // The structure is already used here, so the base fixture has to build it in its constructor;
  // SetUp() would run too late.
  MessagesEventsTest() : work(*structure) {
    daemon = structure->createAgent(ZelAgentProxy::cv_szTolvaAgentId);
    web = resource("web");
  }
  // The subscriber's relationship to the resource, named as a subscription.
  void subscribe(ZelResource *subscriber, const std::string &name, ZelResource *on) {
    subscriber->addRelationship(name.c_str(), on->getId().getHandle(), on);
  }
  // The rows of the table in the harvested vectors of the type (cells as in the reply).
  std::vector<std::vector<std::string>> harvested(ZelAgentProxyOutMsg::ContentsType type, Word tableId) {
    structure->evaluate(&work, 1);
    std::vector<std::vector<std::string>> rows;
    for (ZelAgentProxyOutMsg *msg = work.outMsgs.getFirstAgentProxyOutMsg(); msg != nullptr;
         msg = msg->ZelListFor<ZelAgentProxyOutMsgs, ZelAgentProxyOutMsg>::Element::getListNextElement()) {
      // Vectors of another type are skipped here but still discarded by the cleanup below, so one
      // call cannot be followed by a second for the other type.
      if (msg->getContentsType() != type) continue;
      const auto decoded = ZelDataVector::testing::decode(
          std::vector<unsigned char>(msg->getData(), msg->getData() + msg->getDataLen()));
      for (auto &row : table_rows::of(decoded, tableId)) rows.push_back(row);
    }
    work.outMsgs.cleanupAgentProxyOutMsgs();
    return rows;
  }

  WorkItemContext work;
  ZelAgentProxy *daemon = nullptr;
  ZelResource *web = nullptr;
};

TEST_F(MessagesEventsTest, AMessageReachesAnAgentOncePerSubscribingUser) {
  ZelResourceMessage *message = structure->createMessage("msg.down", "web is down");
  message->addClass("alerts");
  message->addClass("status");
  // Adding a class twice has no effect: the message ends up with two classes, not three.
  message->addClass("alerts");
  EXPECT_EQ(message->getNumberOfClasses(), 2U);
  EXPECT_FALSE(message->hasClass("never-interned-class"));
  ZelAgentProxy *console = structure->createAgent("Console/AGT");
  console->setVar("comms/address", 0, "console");
  // Both subscriptions of "op" match a class of the message, yet the user gets one row: user,
  // message id, text and parameter.
  subscribe(console, "Subscribe/op/alerts", web);
  subscribe(console, "Subscribe/op/status", web);
  const std::vector<const char *> parameters = {"node1"};
  web->sendMessage(message, nullptr, &parameters);
  EXPECT_EQ(harvested(ZelAgentProxyOutMsg::MESSAGES, kMessagesTable),
            (std::vector<std::vector<std::string>>{{"op", "msg.down", "web is down", "node1"}}));

  subscribe(console, "Subscribe/admin/status", web);
  web->sendMessage(message, nullptr, nullptr);
  EXPECT_EQ(harvested(ZelAgentProxyOutMsg::MESSAGES, kMessagesTable).size(), 2U) << "once for each user";
  EXPECT_EQ(structure->locateMessage("msg.down"), message);
}

TEST_F(MessagesEventsTest, AFamilyMaskSelectsTheEventsAUserReceives) {
  // This event is of family 2 and the creation event is of family 1. Mask 3 therefore selects
  // both, 1 and 2 select one each, and 4 selects neither.
  ZelStructureEvent *custom = structure->createEvent(2, 7);
  custom->addParam(1, static_cast<const char *>(nullptr));
  struct Case {
    const char *mask;
    std::size_t events;
  };
  // The mask is read as a decimal number the way strtoul reads it: after blanks and a sign,
  // up to the first other character, and too large a number is all bits.
  const Case cases[] = {{"3", 2},
                        {"4", 0},
                        {"1", 1},
                        {" 3", 2},
                        {"+2", 1},
                        {"-1", 2},
                        {"3x", 2},
                        {"x3", 0},
                        {"1000000000000000001", 1},
                        {"00000000000000000002", 1},
                        {"18446744073709551617", 2}};
  int made = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mask);
    // Each case has its own resource, so the subscriptions of earlier cases do not match its
    // events.
    ZelResource *db = resource(("db" + std::to_string(++made)).c_str());
    subscribe(daemon, std::string("SubscribeEvent/op/") + c.mask, db);
    harvested(ZelAgentProxyOutMsg::EVENTS, kEventsTable);
    db->generateCreationEvent();
    db->generateEvent(custom);
    EXPECT_EQ(harvested(ZelAgentProxyOutMsg::EVENTS, kEventsTable).size(), c.events);
  }
}

TEST_F(MessagesEventsTest, EventRecordsCarryTheirParametersAndSubscribers) {
  subscribe(daemon, "SubscribeEvent/op/1", web);
  subscribe(daemon, "SubscribeEvent/audit/1", web);
  harvested(ZelAgentProxyOutMsg::EVENTS, kEventsTable);
  ZelResource *db = resource("db");
  web->addRelationship("DependsOn", db->getId().getHandle(), db);
  using Rows = std::vector<std::vector<std::string>>;
  // After family and type, each parameter takes four cells: its id, a cell that is empty here, a
  // number and a text. The action fills the number, the names fill the text. Two users subscribe,
  // but the event has one row.
  EXPECT_EQ(harvested(ZelAgentProxyOutMsg::EVENTS, kEventsTable),
            (Rows{{"1", "2", "65537", "", "1", "", "65553", "", "0", "DependsOn", "65554", "", "0", "db", "65555", "",
                   "0", "", "65556", "", "0", "web", "65557", "", "0", ""}}))
      << "family 1, type 2: action created, relationship, partner, cluster, holder, cluster";
  web->generateCreationEvent();
  EXPECT_EQ(harvested(ZelAgentProxyOutMsg::EVENTS, kEventsTable),
            (Rows{{"1", "1", "65537", "", "1", "", "1", "", "0", "web", "0", "", "0", ""}}));
  web->generateDeletionEvent();
  EXPECT_EQ(harvested(ZelAgentProxyOutMsg::EVENTS, kSubscriptionsTable),
            (std::vector<std::vector<std::string>>{{"op", "audit"}}))
      << "one record, a subscriber entry per matching subscription";
}

TEST_F(MessagesEventsTest, SuppressedAndGlobalSubscriptionsAreHonoured) {
  ZelResource *globals = resource("ZelGlobals");
  subscribe(daemon, "SubscribeEvent/op/1", globals);
  harvested(ZelAgentProxyOutMsg::EVENTS, kEventsTable);
  // Suppression counts when the event is generated, not when it is harvested: it is lifted again
  // before evaluation and the event still does not appear. It covers creation events as well, not
  // just those of relationships.
  structure->suppressRelationshipEvents();
  web->generateCreationEvent();
  structure->unsuppressRelationshipEvents();
  EXPECT_TRUE(harvested(ZelAgentProxyOutMsg::EVENTS, kEventsTable).empty());
  web->generateCreationEvent();
  EXPECT_EQ(harvested(ZelAgentProxyOutMsg::EVENTS, kEventsTable).size(), 1U) << "global subscriptions see every resource";
  // This resource matches both as the event's subject and as the holder of global subscriptions,
  // but "op" must be listed once.
  globals->generateCreationEvent();
  EXPECT_EQ(harvested(ZelAgentProxyOutMsg::EVENTS, kSubscriptionsTable),
            (std::vector<std::vector<std::string>>{{"op"}}))
      << "the global resource's own event is matched once";
}

TEST_F(MessagesEventsTest, ADeletedResourceReportsItsIdBeforeItsPartsGo) {
  subscribe(daemon, "SubscribeEvent/op/1", web);
  harvested(ZelAgentProxyOutMsg::EVENTS, kEventsTable);
  // The event is harvested after the resource is gone, so it has to carry its own copy of the id.
  // The pointer web must not be used from here on.
  structure->destroyResource(web);
  const auto rows = harvested(ZelAgentProxyOutMsg::EVENTS, kEventsTable);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front()[0], "1");
  EXPECT_EQ(rows.front()[1], "1");
  // The first parameter fills cells 2 to 5, so cell 4 is its number; cell 9 is the text of the
  // second parameter. Only the first row is checked, as others may follow.
  EXPECT_EQ(rows.front()[4], "2") << "action: deleted";
  EXPECT_EQ(rows.front()[9], "web");
}

}  // namespace
