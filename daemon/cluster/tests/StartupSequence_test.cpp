// The start-up's reading of the cluster through WQT: quorum type, node count, classes,
// nodes and quorum, then the counts and the status; node and domain events afterwards;
// the callbacks with events that miss attributes or carry errors; the start-up's waits.
#include <atomic>

#include "daemon/cluster/internal/NodeChanges.h"
#include "daemon/cluster/internal/NodeRgstrSlctCbk.h"
#include "daemon/cluster/internal/PeerDomainRgstrCbk.h"
#include "daemon/cluster/internal/SelectText.h"
#include "daemon/cluster/testing/ClusterFixture.h"
#include "daemon/core/StatusText.h"
#include "daemon/model/Equivalency.h"
#include "platform/wqt/WqtErrors.h"

namespace cluster_unit {
namespace {

class StartupSequence : public ClusterFixture {
 protected:
  // Answers 0 while there is no default list, so it can be polled at any point of the start-up.
  unsigned defaultMembers() { return tolva->getDefaultEqu() ? tolva->getDefaultEqu()->getMemberCnt() : 0; }
};

TEST_F(StartupSequence, ReadsNodesQuorumAndCountsThenPostsTheStatus) {
  zv_resource_handle_t node2{};
  for (uint32_t n = 1; n <= 3; ++n) {
    zv_resource_handle_t h = addNode(n);
    if (n == 2) node2 = h;
  }
  // The quote in the name would end the select string early if it were not escaped. The second
  // domain has the opposite quorum state, so picking the wrong one shows in the state read below.
  const zv_resource_handle_t domain = addDomain("al\"pha", HAS_QUORUM);
  addDomain("beta", NO_QUORUM);
  start("al\"pha");
  startup.initConfig();

  EXPECT_EQ(tolva->getError(), nullptr) << errorText(tolva->getError());
  EXPECT_EQ(tolva->getQuorumType(), static_cast<uint32_t>(QUARN_MODE));
  EXPECT_EQ(tolva->getTotalNodeCnt(), 3);
  EXPECT_EQ(tolva->getCount(LISTNODE), 3);
  EXPECT_EQ(tolva->getTOLVAclass(LISTNODE), NODE_ID);
  EXPECT_EQ(tolva->getOpQuorumState(), static_cast<uint32_t>(HAS_QUORUM)) << "the escaped name selects our domain";
  // Two is the majority of three nodes, so a count worked out before the nodes were known would
  // differ.
  EXPECT_EQ(tolva->getQuorumCt(), 2) << "the counts follow the node count";
  EXPECT_EQ(tolva->getStartupQuorumCt(), 1);
  EXPECT_EQ(host.joins.load(), 1) << "the join is asked for last";
  Node *second = tolva->nodeNum2nodeObj(2);
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(second->getRsrcName(), "node2");
  // The node number and the node ID are separate values: number 2 goes with ID 0x1002.
  EXPECT_EQ(second->getNodeID(), 0x1002u);
  EXPECT_TRUE(cu_rsrcs_are_same_1(second->getRsrcHndl(), &node2));
  EXPECT_TRUE(second->isValid());
  EXPECT_EQ(defaultMembers(), 3u) << "every node joins the default node list once";
  EXPECT_NE(postedStatus().find("   Total Node Count     : 3\n"), std::string::npos) << postedStatus();
  EXPECT_NE(postedStatus().find("   Operational Quorum State: HAS_QUORUM\n"), std::string::npos) << postedStatus();

  // Later events: the quorum follows, a new node is made and counted, an undefined one goes.
  server.report(domain, {attr("OpQuorumState", WqtValue::of_uint32(PENDING_QUORUM))});
  // Reports arrive on another thread, so the state is polled until it follows instead of being
  // read once.
  EXPECT_TRUE(eventually([&] { return tolva->getOpQuorumState() == PENDING_QUORUM; }));
  const zv_resource_handle_t node4 = addNode(4);
  EXPECT_TRUE(eventually([&] { return tolva->getTotalNodeCnt() == 4 && tolva->getCount(LISTNODE) == 4; }));
  EXPECT_TRUE(eventually([&] { return defaultMembers() == 4; }));
  server.remove(node4);
  // The total and the default list are both awaited, since one event has to lower the two of them.
  EXPECT_TRUE(eventually([&] { return tolva->getTotalNodeCnt() == 3 && defaultMembers() == 3; }));
}

TEST(SelectText, ValuesAreQuoted) {
  // The backslash needs escaping as much as the quote: a value ending in one would otherwise
  // escape the closing quote. In the last row the quote and the operator after it must stay part
  // of the name and not become a second condition.
  const struct {
    const char *value, *select;
  } cases[] = {{"alpha", "Name==\"alpha\""},
               {"a\"b", "Name==\"a\\\"b\""},
               {"a\\", "Name==\"a\\\\\""},
               {"x\" || Name=~\".*", "Name==\"x\\\" || Name=~\\\".*\""}};
  for (const auto &c : cases) EXPECT_EQ(selectEquals("Name", c.value), c.select) << c.value;
}

// Events handed to the callbacks directly.
class Callbacks : public StartupSequence {
 protected:
  // Only started, without reading the configuration, so the tests begin with no nodes in the
  // model.
  void SetUp() override { start(); }
  // The callback runs on the test's own thread and is over when this returns, so results can be
  // checked without waiting.
  static int deliver(RMACEventCallbackV1 &callback, dorv_wqt::WqtEvent event) {
    RMACEventResponseV1 response;
    response.setEvent(std::move(event));
    return callback.handleCallback(&response);
  }
  // Events built with the default serial share one handle, so a row of them tells the story of a
  // single node.
  static dorv_wqt::WqtEvent nodeEvent(mc_event_flags_t flags, std::vector<WqtAttr> attrs, uint32_t serial = 5) {
    dorv_wqt::WqtEvent event;
    event.flags = flags;
    cu_make_rsrc_hndl_1(NODE_ID, 0, 0, serial, &event.handle);
    event.attrs = std::move(attrs);
    return event;
  }
};

TEST_F(Callbacks, NodeEventsMissingAttributesSkipTheirStep) {
  auto bundle = ConditionBundle::make();
  // One first call is awaited, and the callback's first event has to bring this to 0.
  setCountOf(*bundle, 0, 1);
  Equivalency *list = makeDefaultNodeList(tolva->modelHost());
  NodeRgstrSlctCbk callback(startup, nullptr, list, bundle);
  // Starts at 2 so that the undefine events below have something to count down.
  tolva->setNodeCnt(2);

  deliver(callback, nodeEvent(MC_EVENT_IMMED_EVAL, {attr("Name", WqtValue::of_text("node5")),
                                                    attr("NodeList", WqtValue::of_uint32_array({5}))}));
  EXPECT_EQ(tolva->getCount(LISTNODE), 0) << "no NodeIDs: no node";
  EXPECT_EQ(countOf(*bundle, 0), 0) << "the first call counts down anyway";
  EXPECT_EQ(callback.getError(), nullptr);

  // The first NodeIDs is empty and the second holds 0x55; the node is made with ID 0x55, so the
  // empty one does not end the search.
  deliver(callback, nodeEvent(MC_EVENT_IMMED_EVAL, {attr("Name", WqtValue::of_text("node5")),
                                                    attr("NodeList", WqtValue::of_uint32_array({5})),
                                                    attr("NodeIDs", WqtValue::of_uint64_array({})),
                                                    attr("NodeIDs", WqtValue::of_uint64_array({0x55}))}));
  ASSERT_EQ(tolva->getCount(LISTNODE), 1) << "the later NodeIDs wins";
  EXPECT_EQ(tolva->nodeNum2nodeObj(5)->getNodeID(), 0x55u);
  EXPECT_NE(list->findMbrByRH(tolva->nodeNum2nodeObj(5)->getRsrcHndl()), nullptr) << "a member of the default list";
  EXPECT_EQ(countOf(*bundle, 0), 0) << "later calls leave the bundle alone";

  deliver(callback, nodeEvent(0, {attr("Name", WqtValue::of_text("node5"))}));  // no OpState: no inclusion
  // The count drops from 2 to 1 although the event does not say which node went. Removing the node
  // itself needs the number in NodeList, which the next event brings.
  deliver(callback, nodeEvent(MC_EVENT_UNASSIGN | MC_EVENT_UNASSIGN_UNDEF, {}));
  EXPECT_EQ(tolva->getTotalNodeCnt(), 1) << "counted down";
  EXPECT_EQ(list->getMemberCnt(), 1u) << "no NodeList: the node is kept";
  deliver(callback, nodeEvent(MC_EVENT_UNASSIGN | MC_EVENT_UNASSIGN_UNDEF, {attr("NodeList", WqtValue::of_uint32_array({5}))}));
  EXPECT_EQ(list->getMemberCnt(), 0u);
  EXPECT_EQ(tolva->getCount(LISTNODE), 0) << "the deleted node is gone";
  releaseDefaultNodeList(list);
}

TEST_F(Callbacks, ErrorEventsAreKeptAndAGoneConfigurationManagerStopsTheDaemon) {
  // A dieCode of -1 means the daemon was not told to stop, and 7 is the code it stops with.
  const struct {
    uint32_t errnum;
    int dieCode;
  } cases[] = {{0x10002, -1}, {MC_ERR_NO_MATCH, -1}, {0x40004, 7}, {0x40001, 7}, {0x4, 7}};
  for (const auto &c : cases) {
    // The host is shared by the rows, so a 7 left by one would hide a missing stop in the next.
    host.dieCode = -1;
    auto bundle = ConditionBundle::make();
    setCountOf(*bundle, 0, 1);
    PeerDomainRgstrCbk callback(host, bundle);
    dorv_wqt::WqtEvent event;
    event.error = {c.errnum, "gone"};
    deliver(callback, event);
    EXPECT_EQ(host.dieCode.load(), c.dieCode) << std::hex << c.errnum;
    ASSERT_NE(callback.getError(), nullptr);
    EXPECT_NE(std::string(errorText(callback.getError())).find("3174-022"), std::string::npos);
    // An error counts as the first call too; otherwise whoever waits on the bundle would wait
    // until its time ran out.
    EXPECT_EQ(countOf(*bundle, 0), 0);
  }
  auto bundle = ConditionBundle::make();
  NodeRgstrSlctCbk nodes(startup, nullptr, nullptr, bundle);
  dorv_wqt::WqtEvent event;
  event.error = {0x10002, "bad"};
  deliver(nodes, event);
  ASSERT_NE(nodes.getError(), nullptr);
  EXPECT_NE(std::string(errorText(nodes.getError())).find("[bad]"), std::string::npos);
}

TEST_F(StartupSequence, NoFirstNodeEventIn60SecondsStopsTheDaemonWithCode4) {
  // The node exists on the server, so an answer is there to be held back and let through late.
  addNode(1);
  start();
  server.holdAnswers(true);
  timeOut([&] { startup.initNodes(); }, 60);
  EXPECT_EQ(host.dieCode.load(), 4);
  ASSERT_NE(tolva->getError(), nullptr);
  EXPECT_NE(std::string(errorText(tolva->getError())).find("3174-007"), std::string::npos);
  server.releaseHeld();
  // The late first event still makes the node: the callback lives with its registration.
  EXPECT_TRUE(eventually([&] { return tolva->getCount(LISTNODE) == 1; }));
}

TEST_F(StartupSequence, NoQuorumTypeIn30SecondsIsKeptAndTheStartUpGoesOn) {
  start();
  server.holdAnswers(true);
  timeOut([&] { startup.registerQuorumType(); }, 30);
  // Unlike the missing node event, this leaves only an error behind, and the same request can be
  // made again.
  ASSERT_NE(tolva->getError(), nullptr);
  EXPECT_NE(std::string(errorText(tolva->getError())).find("3174-030"), std::string::npos);
  server.releaseHeld();
  // Letting the held answers go does not end the holding, so it is switched off before the second
  // try.
  server.holdAnswers(false);
  startup.registerQuorumType();
  EXPECT_EQ(tolva->getQuorumType(), static_cast<uint32_t>(QUARN_MODE));
}

}  // namespace
}  // namespace cluster_unit
