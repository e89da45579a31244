// The platform's own classes as dorvd serves them on a 4-node cluster: the nodes of
// "VEK.PeerNode" with their numbers, ids and operational states as the asking node sees
// them, the peer domain's quorum through a kill, a partition and its heal, and the
// requests those classes refuse.
#include <gtest/gtest.h>

#include "platform/base/States.h"
#include "platform/wqt/RMACSessionV1.h"
#include "platform/wqt/WqtBlockingCalls.h"
#include "platform/wqt/WqtErrors.h"
#include "platform/wqt/WqtHubTransport.h"
#include "tests/cluster/TestCluster.h"
#include "tests/cluster/WqtTestResponses.h"

namespace {

using cluster_test::TestCluster;

using wqt_test::EventRecorder;
using wqt_test::Kept;
using wqt_test::SeenEvent;

// Runs a real four-node cluster for each test and talks to its daemon through one WQT session
// connected as node2. Requests go out through blocking calls or response objects that keep their
// records. Events come back through the two recorders, which the tests wait on before they look at
// a state or make the next change. A call that returns 0 has only been answered; whether the class
// accepted the request stands in the error number of each record, so the tests check both.
class WqtPlatformClasses : public ::testing::Test {
 protected:
  // Declared first because the session connects to this cluster's socket while it is constructed.
  // Members are destroyed in reverse order, so the cluster also goes last.
  TestCluster cluster_{4, ""};
  EventRecorder nodeEvents_, domainEvents_;  // outlive the session: its registrations end with it
  RMACSessionV1 session_{std::make_unique<dorv_wqt::WqtHubTransport>(
      dorv_hub::HubClient::connectAsClient(cluster_.socketPath(), "node2", "wqt-platform"))};

  // Registers for events and returns the error number of the single answer, or ~0u when there was
  // no record, so that a missing answer can't pass for success. `names` is taken by value because
  // the request wants mutable char pointers; they point into these strings, which live until the
  // blocking submit has returned.
  uint32_t registerFor(uint32_t options, const char *className, const std::string &select, const char *expression,
                       std::vector<std::string> names, EventRecorder &events) {
    std::vector<char *> argv;
    for (std::string &n : names) argv.push_back(n.data());
    RMACEventRegSelectRequestV1 reg(options, className, select.c_str(), argv.data(),
                                    static_cast<uint32_t>(argv.size()), expression, nullptr, &events);
    Kept<RMACRegistrationResponseV1, mc_reg_rsp_t> answered;
    EXPECT_EQ(session_.submitRequest(&reg, &answered), 0);
    EXPECT_EQ(answered.records.size(), 1u);
    return answered.records.empty() ? ~0u : answered.records[0].mc_error.mc_errnum;
  }
};

TEST_F(WqtPlatformClasses, NodesAndQuorumFollowKillPartitionAndHealAsTheAskingNodeSeesThem) {
  // The waits below block the test's own thread, so events need another one to be delivered on.
  session_.startDispatchThread();
  mc_enumerate_rsp_t *found = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(mc_enumerate_resources_bp_1(&session_, &found, &count, "VEK.PeerNode", ""), 0);
  // `count` is the number of answers, not of resources: one answer comes back, holding four
  // handles.
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(found[0].mc_error.mc_errnum, 0u);
  EXPECT_EQ(found[0].mc_count, 4u);
  mc_free_response_1(found);

  mc_query_rsp_t *queried = nullptr;
  char *nodeList = const_cast<char *>("NodeList");
  ASSERT_EQ(mc_query_p_select_bp_1(&session_, &queried, &count, "VEK.PeerNode", "Name == \"node3\"", &nodeList, 1), 0);
  ASSERT_EQ(count, 1u);
  ASSERT_EQ(queried[0].mc_attr_count, 1u);
  EXPECT_STREQ(queried[0].mc_attrs[0].mc_at_name, "NodeList");
  // NodeList is an array; its first element is the node's number, 3 for node3.
  EXPECT_EQ(queried[0].mc_attrs[0].mc_at_value.array->elements[0].u32, 3u);
  mc_free_response_1(queried);

  char *quorumType = const_cast<char *>("QuorumType");
  RMACQueryPersistentClassAttrsRequestV1 classQuery("VEK.PeerNode", &quorumType, 1);
  Kept<RMACQueryResourceClassResponseV1, mc_class_query_rsp_1_t> classAttrs;
  ASSERT_EQ(session_.submitRequest(&classQuery, &classAttrs), 0);
  ASSERT_EQ(classAttrs.records.size(), 1u);
  ASSERT_EQ(classAttrs.records[0].mc_attr_count, 1u);
  EXPECT_EQ(classAttrs.records[0].mc_attrs[0].mc_at_value.u32, 0u);  // NORMAL_MODE

  // Immediate evaluation sends one event per node at once, before anything has changed. These four
  // take indexes 0 to 3, and later changes follow from index 4.
  ASSERT_EQ(registerFor(MC_REG_OPTS_IMMED_EVAL, "VEK.PeerNode", "", "OpState!=OpState@P",
                        {"Name", "NodeList", "NodeIDs", "DORVVersion", "ClassVersions"}, nodeEvents_),
            0u);
  // The recorder returns everything since registration, and returns after its timeout even when
  // events are missing. The exact size check catches both a missing and a surplus event, and
  // guards the indexing.
  std::vector<SeenEvent> nodes = nodeEvents_.waitFor(4);
  ASSERT_EQ(nodes.size(), 4u);
  for (const SeenEvent &e : nodes) {
    EXPECT_TRUE(e.flags & MC_EVENT_IMMED_EVAL);
    // OpState is not among the requested names; the event carries it because the expression uses
    // it.
    EXPECT_EQ(e.numbers.at("OpState"), static_cast<uint64_t>(WQT_OPSTATE_ONLINE));
    EXPECT_EQ(e.texts.at("Name"), "node" + std::to_string(e.numbers.at("NodeList")));
    EXPECT_NE(e.numbers.at("NodeIDs"), 0u);
  }
  ASSERT_EQ(registerFor(MC_REG_OPTS_IMMED_EVAL, "VEK.PeerDomain", "", "OpQuorumState!=OpQuorumState@P", {"Name"},
                        domainEvents_),
            0u);
  // Waiting here before the kill makes sure that index 0 holds the quorum of the undisturbed
  // cluster.
  ASSERT_EQ(domainEvents_.waitFor(1).size(), 1u);
  EXPECT_EQ(domainEvents_.waitFor(1)[0].numbers.at("OpQuorumState"), 0u);  // HAS_QUORUM

  // node4 killed: an offline event for it; three of four keep quorum.
  ASSERT_EQ(cluster_.ctl({"kill-node", "node4"}).status, 0);
  nodes = nodeEvents_.waitFor(5);
  ASSERT_EQ(nodes.size(), 5u);
  // No immediate-evaluation flag: this event comes from a change of state.
  EXPECT_EQ(nodes[4].flags, 0u);
  EXPECT_EQ(nodes[4].texts.at("Name"), "node4");
  EXPECT_EQ(nodes[4].numbers.at("OpState"), static_cast<uint64_t>(WQT_OPSTATE_OFFLINE));

  // node1 and node2 cut from node3 and node4: half the domain, quorum pending; node3 offline.
  ASSERT_EQ(cluster_.ctl({"partition", "node1,node2"}).status, 0);
  // The second domain event must be the partition's. Had the kill changed the quorum state, its
  // event would sit at index 1 instead.
  std::vector<SeenEvent> domain = domainEvents_.waitFor(2);
  ASSERT_EQ(domain.size(), 2u);
  EXPECT_EQ(domain[1].numbers.at("OpQuorumState"), 1u);  // PENDING_QUORUM
  nodes = nodeEvents_.waitFor(6);
  // One event more, not two: node4 was already offline, so only node3 changes for node2.
  ASSERT_EQ(nodes.size(), 6u);
  EXPECT_EQ(nodes[5].texts.at("Name"), "node3");
  EXPECT_EQ(nodes[5].numbers.at("OpState"), static_cast<uint64_t>(WQT_OPSTATE_OFFLINE));

  // Healed: node3 is back, and with it quorum.
  ASSERT_EQ(cluster_.ctl({"heal"}).status, 0);
  domain = domainEvents_.waitFor(3);
  ASSERT_EQ(domain.size(), 3u);
  EXPECT_EQ(domain[2].numbers.at("OpQuorumState"), 0u);
  nodes = nodeEvents_.waitFor(7);
  // node4 stays dead, so healing adds a single node event, and three of four nodes are enough for
  // quorum again.
  ASSERT_EQ(nodes.size(), 7u);
  EXPECT_EQ(nodes[6].texts.at("Name"), "node3");
  EXPECT_EQ(nodes[6].numbers.at("OpState"), static_cast<uint64_t>(WQT_OPSTATE_ONLINE));
}

TEST_F(WqtPlatformClasses, HandlesAreValidatedAndControlIsRefused) {
  mc_enumerate_rsp_t *found = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(mc_enumerate_resources_bp_1(&session_, &found, &count, "VEK.PeerNode", "Name == \"node1\""), 0);
  ASSERT_EQ(count, 1u);
  ASSERT_EQ(found[0].mc_count, 1u);
  // The handles are copied out before the response that holds them is freed.
  zv_resource_handle_t handles[2] = {found[0].mc_rsrc_hndls[0], found[0].mc_rsrc_hndls[0]};
  mc_free_response_1(found);
  // XOR with a nonzero value changes the id whatever it was, so the second handle always differs
  // from node1's.
  handles[1].id[3] ^= 0x5a5a;  // no such node
  EXPECT_TRUE(cu_rsrc_is_fixed_1(&handles[0]));

  RMACValidateRHRequestV1 validate(handles, 2);
  Kept<RMACValidateRHResponseV1, mc_rsrc_hndl_rsp_t> validated;
  // The request as a whole succeeds although one handle is bad; each handle gets its own record,
  // in the order given.
  ASSERT_EQ(session_.submitRequest(&validate, &validated), 0);
  ASSERT_EQ(validated.records.size(), 2u);
  EXPECT_EQ(validated.records[0].mc_error.mc_errnum, 0u);
  EXPECT_EQ(validated.records[1].mc_error.mc_errnum, static_cast<uint32_t>(MC_ERR_RSRC_NOT_EXIST));

  char *node1 = const_cast<char *>("node1");
  RMACOnlineRequestV1 online(handles[0], &node1, 1, nullptr);
  Kept<RMACOnlineResponseV1, mc_rsrc_hndl_rsp_t> onlined;
  ASSERT_EQ(session_.submitRequest(&online, &onlined), 0);
  ASSERT_EQ(onlined.records.size(), 1u);
  EXPECT_EQ(onlined.records[0].mc_error.mc_errnum, static_cast<uint32_t>(MC_ERR_NOT_SUPPORTED));
}

// Audit-log entries are defined, and only defined.
TEST_F(WqtPlatformClasses, AuditLogEntriesAreDefined) {
  mc_attribute_t name{const_cast<char *>("Name"), -1, ZV_CHAR_PTR, {}};
  // The value is set through the text member to match the ZV_CHAR_PTR type given above.
  name.mc_at_value.text = const_cast<char *>("entry1");
  RMACDefineResourceRequestV1 define("VEK.AuditLog", &name, 1, 0);
  Kept<RMACDefineResourceResponseV1, mc_define_rsp_t> defined;
  ASSERT_EQ(session_.submitRequest(&define, &defined), 0);
  ASSERT_EQ(defined.records.size(), 1u);
  EXPECT_EQ(defined.records[0].mc_error.mc_errnum, 0u) << defined.records[0].mc_error.mc_error_msg;
  mc_enumerate_rsp_t *found = nullptr;
  uint32_t count = 0;
  // Finding the entry by its name shows that the define took effect and was not merely answered
  // without an error.
  ASSERT_EQ(mc_enumerate_resources_bp_1(&session_, &found, &count, "VEK.AuditLog", "Name == \"entry1\""), 0);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(found[0].mc_count, 1u);
  mc_free_response_1(found);

  RMACUndefineResourceRequestV1 undefine(defined.records[0].mc_rsrc_hndl);
  // A failed call or a missing record would give ~0u here, so only a real refusal passes.
  EXPECT_EQ((wqt_test::onlyErrnum<RMACUndefineResourceResponseV1, mc_rsrc_hndl_rsp_t>(session_, undefine)),
            static_cast<uint32_t>(MC_ERR_NOT_SUPPORTED));
}

}  // namespace
