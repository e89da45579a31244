/*
 * Runs programs that send orders, messages and events, disconnect agents and bind resources, and
 * checks the outcome in two stages. The reply's reports can be read straight after a run, whereas
 * orders, messages, events and bindings are only delivered by endWorkItem. Tests therefore run a
 * program, check its reports, end the work item and then collect from the agent queue or the
 * context's outgoing vectors. Collecting empties its source, so what one step leaves uncollected
 * would show up in the next.
 */
#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "engine/interpreters/tests/InterpreterFixture.h"
#include "engine/model/AgentOrder.h"
#include "engine/model/ZelAgentProxy.h"
#include "engine/model/ZelLogic.h"
#include "engine/model/ZelResourceMessage.h"
#include "engine/model/testing/TableRows.h"

namespace {

using Strings = std::vector<std::string>;
using Rows = table_rows::Rows;
using Status = ZelLogic::BindingStatus;

constexpr ZelDataVector::Word kEventsTable = 0x80000105;
constexpr ZelDataVector::Word kMessagesTable = 0x80000102;

// A stand-in for the placement solver: each resource of the binding list is bound to the
// node "n" by a relationship of the binder's current source and marked bound.
void bindToNode(ZelStructure &structure) {
  // Relationships belong to the source that is current when they are added. Adding them under the
  // binder's source is what lets Unbind find and remove them later.
  ZelConfig::Source *previous = structure.setUpdateConfigSource(structure.getCurrentDynamicBinderRelsSource());
  // The binder relies on a resource "n" being there; the fixture creates it.
  ZelResource *node = structure.locateResource("n");
  for (std::size_t i = 0; i < structure.getBindingCollectionSize(); ++i) {
    ZelResource *resource = structure.getBindingCollectionElement(i);
    resource->addRelationship("DependsOn", node->getId().getHandle(), node);
    // The number is the status bit and the text the name of the same status, so both must be
    // changed together.
    resource->setVariable(Status::cv_hVariableId, Status::Bit::Bound, Status::getText(Status::Num::Bound), nullptr);
  }
  // Puts back the source that was current, so that later changes are not booked to the binder.
  structure.setUpdateConfigSource(previous);
}

// Resources "a", "b" and "c"; "a" and "b" are linked under the role "Manager" to the daemon's
// agent, whose order 1 carries the variable "order/parm".
class OrderEventInstructionsTest : public InterpreterFixture {
 protected:
  // The base constructor has already built the structure, so agents, roles and resources can be
  // created here.
  OrderEventInstructionsTest() {
    // The queue and the binder are reached through globals, so they must be set before a work item
    // ends.
    gv_pAgentQueue = &queue;
    ZelStructureQueues::cv_pfnBinder = &bindToNode;
    daemon = structure->createAgent(ZelAgentProxy::cv_szTolvaAgentId);
    manager = structure->createRole("Manager", 0, 8);
    // The cast gives the null argument a definite pointer type for the call.
    manager->createOrder(1, 0, "online", static_cast<const char *>(nullptr))->addOrderVariable("order/parm");
    for (const char *id : {"a", "b", "c", "n"}) resource(id);
    // "c" and "n" stay without a link, which gives the tests a resource that no order can reach.
    for (const char *id : {"a", "b"}) structure->locateResource(id)->linkToAgent(manager, daemon);
  }
  // This body runs before the queue member and the base fixture are destroyed, so no global is
  // left pointing at a queue that is gone.
  ~OrderEventInstructionsTest() override {
    ZelStructureQueues::cv_pfnBinder = nullptr;
    gv_pAgentQueue = nullptr;
    gv_pAgentOrder = nullptr;
  }
  // The end of the work item: the final evaluation harvests the agent proxies.
  void endWorkItem() { structure->evaluate(context.get(), 1); }
  // "role:order@resource parm=number/text" of every harvested record, sorted.
  Strings orders() {
    Strings out;
    // Taking an order off the queue hands it to the caller, who deletes it below; a null pointer
    // ends the queue. A second call therefore returns only what was harvested since.
    while (AgentOrder *order = queue.dequeueOrder()) {
      std::string record = std::string(order->role) + ":" + std::to_string(order->orderId) + "@" +
                           static_cast<const char *>(order->resourceName);
      // The parameter arrays have a fixed number of places, and those with an empty id are unused.
      // A variable with number 5 and text "five" comes out as " order/parm=5/five".
      for (unsigned i = 0; i < AgentOrder::cv_uMaxParms; ++i)
        if (order->strParmIds[i].length() != 0)
          record += " " + std::string(order->strParmIds[i]) + "=" + std::to_string(order->intParms[i]) + "/" +
                    static_cast<const char *>(order->strParms[i]);
      out.push_back(record);
      delete order;
    }
    // Sorted so that expectations do not depend on the order of the harvest.
    std::sort(out.begin(), out.end());
    return out;
  }
  // The rows of the table in the harvested vectors of the type; the vectors are deleted.
  Rows harvested(ZelAgentProxyOutMsg::ContentsType type, ZelDataVector::Word tableId) {
    Rows rows;
    for (ZelAgentProxyOutMsg *msg = context->getAgentProxyOutMsgs()->getFirstAgentProxyOutMsg(); msg != nullptr;
         msg = msg->ZelListFor<ZelAgentProxyOutMsgs, ZelAgentProxyOutMsg>::Element::getListNextElement()) {
      // Vectors of other types are passed over here but still deleted at the end. A test that
      // wants two types from one work item cannot get them with two calls.
      if (msg->getContentsType() != type) continue;
      const auto decoded = ZelDataVector::testing::decode(
          std::vector<unsigned char>(msg->getData(), msg->getData() + msg->getDataLen()));
      for (auto &row : table_rows::of(decoded, tableId)) rows.push_back(row);
    }
    // Only after the loop, as the list and its data are still being read until then.
    context->cleanupAgentProxyOutMsgs();
    return rows;
  }
  // A subscription is a relationship whose name carries the details, such as
  // "Subscribe/op/alerts", from the subscriber to the resource it listens on.
  void subscribe(ZelResource *subscriber, const char *name, ZelResource *on) {
    subscriber->addRelationship(name, on->getId().getHandle(), on);
  }
  // For reports whose order follows the visit of the selection and not the program text.
  std::vector<Report> sortedReports() {
    std::vector<Report> list = reports();
    std::sort(list.begin(), list.end(), [](const Report &x, const Report &y) {
      return std::tie(x.code, x.reason, x.text) < std::tie(y.code, y.reason, y.text);
    });
    return list;
  }

  AgentQueue queue;
  ZelAgentProxy *daemon = nullptr;
  ZelAgent::Role *manager = nullptr;
};

TEST_F(OrderEventInstructionsTest, SendOrderReachesTheLinkedResourcesAndIsHarvestedWithItsParameters) {
  // Only "a" gets a value, so the two harvested orders show a filled and an unset parameter.
  structure->locateResource("a")->setVar("order/parm", 5, "five");
  ASSERT_TRUE(runMain(R"(  AddByName resource-id=["a", "b", "c"]
  SendOrder role-id="Nobody" order-id=1
  SendOrder role-id="Manager" order-id=9
  SendOrder role-id="Manager" order-id=1)"));
  // An unknown role and an unknown order are errors. "c" has no link under the role, which is a
  // warning, and "a" and "b" still get the order.
  EXPECT_EQ(sortedReports(), (std::vector<Report>{{4, 4160, "c( Manager: 1 )"},
                                                  {8, 4116, "Nobody"},
                                                  {8, 4212, "Manager(9)"}}));
  endWorkItem();
  // "b" has never had the variable set, so its parameter arrives as number 0 with an empty text.
  EXPECT_EQ(orders(), (Strings{"Manager:1@a order/parm=5/five", "Manager:1@b order/parm=0/"}));
  EXPECT_EQ(rows(0x80000103).size(), 2U) << "the reply's orders table";
}

TEST_F(OrderEventInstructionsTest, DisconnectAgentMarksTheProxysLinksAndRefusesOtherAgents) {
  // An agent that is not a proxy, to be refused.
  agent("boss");
  ASSERT_TRUE(runMain(R"(  AddByName resource-id=["a"]
  DisconnectAgent disconnect-reason-code=3 reason="lost"
  AddByName resource-id=["boss", "TOLVA_Agent/AGT"]
  DisconnectAgent disconnect-reason-code=3 reason="lost")"));
  // The first call finds no agent, as "a" is a plain resource. The second refuses "boss" but still
  // goes on to the daemon's agent.
  EXPECT_EQ(reports(), (std::vector<Report>{{4, 4112, ""}, {8, 4148, "boss"}}));
  // "b" was never selected; it is marked because its link leads to the disconnected agent. "c" has
  // no such link and keeps 0.
  for (const char *id : {"a", "b"}) {
    const ZelImmStr *text = nullptr;
    EXPECT_EQ(structure->locateResource(id)->getVariable(manager->getDisconnectVariable(), &text), 3U) << id;
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text->getText().c_str()), "lost");
  }
  EXPECT_EQ(structure->locateResource("c")->getVariable(manager->getDisconnectVariable()), 0U);
}

TEST_F(OrderEventInstructionsTest, BindQueuesTheSelectionForTheBinderAndUnbindUndoesItsWork) {
  ASSERT_TRUE(runMain(R"(  Bind
  Unbind
  AddByName resource-id=["a", "b"]
  Bind)"));
  // Both instructions are refused as long as nothing is selected; the final Bind reports nothing.
  EXPECT_EQ(reports(), (std::vector<Report>{{8, 4100, ""}, {8, 4100, ""}}));
  // Bind only queues: the two resources wait here until the work item ends, when the binder hook
  // runs and the list is emptied.
  EXPECT_EQ(structure->getBindingCollectionSize(), 2U);
  endWorkItem();
  EXPECT_EQ(structure->getBindingCollectionSize(), 0U);
  for (const char *id : {"a", "b"}) {
    EXPECT_STREQ(structure->locateResource(id)->getVarStr("status/binding"), "Bound") << id;
    EXPECT_TRUE(structure->locateResource(id)->hasRelationship(ZelRelationship::FORWARD, "DependsOn")) << id;
  }
  ASSERT_TRUE(runMain(R"(  AddByName resource-id=["a"]
  Unbind)"));
  // Only "a" is unbound, so the checks below look at "b" as well, whose relationship must survive.
  EXPECT_TRUE(reports().empty());
  ZelResource *a = structure->locateResource("a");
  // The braces convert the status bit to the unsigned type that getVariable is compared with.
  EXPECT_EQ(a->getVariable("status/binding"), std::uint32_t{Status::Bit::Unbound});
  EXPECT_STREQ(a->getVarStr("status/binding"), "Unbound");
  EXPECT_FALSE(a->hasRelationship(ZelRelationship::FORWARD, "DependsOn")) << "the binder's relationship goes";
  EXPECT_TRUE(structure->locateResource("b")->hasRelationship(ZelRelationship::FORWARD, "DependsOn"));
}

TEST_F(OrderEventInstructionsTest, MessageDefinitionsNeedAnUpdateAndAtLeastOneClass) {
  // The first two instructions stand before UpdateConfiguration and are refused, while the same
  // LoadMessage passes once the update is open.
  ASSERT_TRUE(runMain(R"(  AddMessage message-id="m0" message-text="early" message-class=["alerts"]
  LoadMessage messages=[1]
  UpdateConfiguration update-mode=PARTIAL config-source-id="S"
  AddMessage message-id="m1" message-text="hello" message-class=["alerts", "status"]
  AddMessage message-id="m2" message-text="bare" message-class=[]
  AddMessage message-id="m3" message-text="gone" message-class=["alerts"]
  LoadMessage messages=[1]
  RemoveMessage message-id=["m3", "m4"])"));
  // The loader warns of the empty class array before the procedure runs.
  EXPECT_EQ(reports(), (std::vector<Report>{
                           {4, 4428, "STRING-ARRAY"}, {8, 4204, ""}, {8, 4204, ""}, {4, 4396, "m2"}, {4, 4392, "m4"}}));
  // A refused definition leaves nothing behind, whereas "m2" below is kept in spite of its
  // warning.
  EXPECT_EQ(structure->locateMessage("m0"), nullptr);
  ZelResourceMessage *m1 = structure->locateMessage("m1");
  ASSERT_NE(m1, nullptr);
  EXPECT_EQ(m1->getNumberOfClasses(), 2U);
  EXPECT_EQ(std::string(m1->getText().getText().c_str()), "hello");
  ASSERT_NE(structure->locateMessage("m2"), nullptr) << "kept without classes";
  EXPECT_EQ(structure->locateMessage("m2")->getNumberOfClasses(), 0U);
  // Defined and removed within the same program; the warning of the removal concerns only "m4".
  EXPECT_EQ(structure->locateMessage("m3"), nullptr);
}

// Messages reach the daemon's agent, subscribed on the globals resource, in its messages
// table: one copy for SendMessage, and one per selected resource for SendResourceMessage,
// with the sending resource's id first.
TEST_F(OrderEventInstructionsTest, MessagesGoThroughTheGlobalsResourceOncePerSender) {
  // Defines the message used throughout the test. The update can be closed before sending, as
  // sending needs none.
  ASSERT_TRUE(runMain(R"(  UpdateConfiguration update-mode=PARTIAL config-source-id="S"
  AddMessage message-id="m1" message-text="hello" message-class=["alerts"]
  CompleteConfiguration
  SendMessage message-id="m1" message-param=["p"]
  SendMessage message-id="nope"
  SendResourceMessage message-id="m1")"));
  // An unknown message is an error, an empty selection only a warning. The first SendMessage
  // reports nothing, although there is no globals resource to carry it.
  EXPECT_EQ(reports(), (std::vector<Report>{{8, 4392, "nope"}, {4, 4100, ""}}));
  endWorkItem();
  EXPECT_TRUE(harvested(ZelAgentProxyOutMsg::MESSAGES, kMessagesTable).empty()) << "no globals resource";

  ZelResource *globals = resource("ZelGlobals");
  // "op" is the name that comes back in the first cell of each message, and "alerts" matches the
  // class of "m1".
  subscribe(daemon, "Subscribe/op/alerts", globals);
  struct Case {
    const char *program;
    Rows messages;
  };
  // The rows show the parameters after the text: a null parameter becomes an empty cell, and
  // SendResourceMessage puts the sender's id before "p".
  const Case cases[] = {
      {R"(  SendMessage message-id="m1" message-param=["p", null])", {{"op", "m1", "hello", "p", ""}}},
      {R"(  AddByName resource-id=["ZelGlobals"]
  SendResourceMessage message-id="m1" message-param=["p"])",
       {{"op", "m1", "hello", "ZelGlobals", "p"}}},
      {R"(  AddByName resource-id=["ZelGlobals", "a", "b"]
  SendResourceMessage message-id="m1")",
       {{"op", "m1", "hello", "ZelGlobals"}, {"op", "m1", "hello", "a"}, {"op", "m1", "hello", "b"}}},
  };
  // Each run starts with an empty selection and each harvest empties the vectors, so the cases do
  // not affect one another.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.program);
    ASSERT_TRUE(runMain(c.program));
    EXPECT_TRUE(reports().empty());
    endWorkItem();
    Rows messages = harvested(ZelAgentProxyOutMsg::MESSAGES, kMessagesTable);
    // Capitals sort before small letters, so "ZelGlobals" comes ahead of "a" and "b", as the third
    // case lists them.
    std::sort(messages.begin(), messages.end());
    EXPECT_EQ(messages, c.messages);
  }
}

TEST_F(OrderEventInstructionsTest, EventsAreDefinedUndefinedAndGeneratedIntoTheDaemonAgentsEventTable) {
  // Both subscriptions are for family 2; "c" has none.
  subscribe(daemon, "SubscribeEvent/op/2", structure->locateResource("a"));
  subscribe(daemon, "SubscribeEvent/op/2", structure->locateResource("b"));
  endWorkItem();
  // The result is dropped on purpose: it clears whatever the first work item produced, so that the
  // count below covers only the program's events.
  harvested(ZelAgentProxyOutMsg::EVENTS, kEventsTable);
  ASSERT_TRUE(runMain(R"(  DefineEvent event-family-id=2 event-type=7 event-data=[(1, "q")]
  DefineEvent event-family-id=2 event-type=9 event-data=[]
  UndefineEvent event-family-id=2 event-type=9
  UndefineEvent event-family-id=2 event-type=9
  GenerateEvent event-family=2 event-type=7
  GenerateRequestEvent request-id="Online"
  AddByName resource-id=["a", "b", "c"]
  GenerateEvent event-family=2 event-type=8
  GenerateRequestEvent request-id="Online"
  GenerateEvent event-family=2 event-type=7)"));
  // The loader warns of the empty parameter array; an event's reason has no external code.
  EXPECT_EQ(reports(), (std::vector<Report>{
                           {4, 4428, "EVENTDATADESCR-ARRAY"}, {4, 0, "2:9"}, {4, 4100, ""}, {4, 4100, ""}, {8, 0, "2:8"}}));
  // Type 7 stays defined, while type 9 is gone after the first UndefineEvent; the second one
  // caused the "2:9" warning.
  ASSERT_NE(structure->locateEvent(2, 7), nullptr);
  EXPECT_EQ(structure->locateEvent(2, 9), nullptr);
  endWorkItem();
  const Rows events = harvested(ZelAgentProxyOutMsg::EVENTS, kEventsTable);
  // Three resources are selected, but "c" has no subscriber. The undefined type 8 yields an error
  // and no record, so both rows are of type 7.
  ASSERT_EQ(events.size(), 2U) << "one record per subscribed resource";
  for (const auto &row : events) {
    EXPECT_EQ(row.at(0), "2");
    EXPECT_EQ(row.at(1), "7");
  }
}

TEST_F(OrderEventInstructionsTest, GlobalProceduresNameRolesMessagesAndReasonsByInternedHandles) {
  ZelResource *globals = resource("ZelGlobals");
  // The messages go to a second agent here, because the procedure disconnects the daemon's own.
  ZelAgentProxy *console = structure->createAgent("Console/AGT");
  console->setVar("comms/address", 0, "console");
  subscribe(console, "Subscribe/op/alerts", globals);
  ASSERT_TRUE(runMain(R"(  UpdateConfiguration update-mode=PARTIAL config-source-id="S"
  AddGlobalProcedure procedure-id="P" evaluationrank=0
    AddMessage message-id="m1" message-text="hello" message-class=["alerts"]
    SendResourceMessage message-id="m1" message-param=["p"]
    SendOrder role-id="Manager" order-id=1
    AddByName resource-id=["TOLVA_Agent/AGT"]
    DisconnectAgent disconnect-reason-code=3 reason="lost"
  end)"));
  ASSERT_TRUE(reports().empty());
  // Queues "a" for the procedure, which does not run until the next program's Evaluate.
  structure->locateProcedure("P")->addForEvaluation(structure->locateResource("a"));
  // The update opened by the first program is still open, and the procedure's AddMessage needs it;
  // it is therefore completed only after Evaluate.
  ASSERT_TRUE(runMain("  Evaluate\n  CompleteConfiguration"));
  EXPECT_TRUE(reports().empty());
  ASSERT_NE(structure->locateMessage("m1"), nullptr);
  EXPECT_EQ(structure->locateMessage("m1")->getNumberOfClasses(), 1U);
  endWorkItem();
  // The sender is "a", the resource the procedure ran for. The daemon's agent joins the selection
  // only after the message and the order have been sent.
  EXPECT_EQ(harvested(ZelAgentProxyOutMsg::MESSAGES, kMessagesTable), (Rows{{"op", "m1", "hello", "a", "p"}}));
  // "b" is linked under the same role but was not evaluated, so it gets no order.
  EXPECT_EQ(orders(), (Strings{"Manager:1@a order/parm=0/"}));
  const ZelImmStr *text = nullptr;
  // The disconnect works through the agent's links, so it reaches "b" although the procedure ran
  // for "a" alone.
  EXPECT_EQ(structure->locateResource("b")->getVariable(manager->getDisconnectVariable(), &text), 3U);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text->getText().c_str()), "lost");
}

}  // namespace
