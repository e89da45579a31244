// WQT sessions through dorvd on a 3-node cluster whose nodes run the test resource
// manager: class definitions from the cluster's class table, define, enumerate and online
// routed to the manager, the WQT errors of classes nobody defined, and class attributes
// asked for before a starting manager announced its class.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>

#include "platform/hubclient/Wire.h"
#include "platform/hubnet/testing/PrivateNetwork.h"
#include "platform/wqt/RMACCommandGroupV1.h"
#include "platform/wqt/RMACSessionV1.h"
#include "platform/wqt/WqtBlockingCalls.h"
#include "platform/wqt/WqtCodec.h"
#include "platform/wqt/WqtErrors.h"
#include "platform/wqt/WqtHubChannel.h"
#include "platform/wqt/WqtHubTransport.h"
#include "tests/cluster/RmfCluster.h"
#include "tests/cluster/WqtTestResponses.h"

namespace rmf_cluster_test {
namespace {

using wqt_test::Kept;

// The one record of a blocking enumeration: its error number and handles.
struct Enumerated {
  uint32_t errnum = ~0u;
  std::vector<zv_resource_handle_t> handles;
};

Enumerated enumerate(RMACSessionV1 &session, const char *className) {
  mc_enumerate_rsp_t *found = nullptr;
  uint32_t count = 0;
  Enumerated out;
  EXPECT_EQ(mc_enumerate_resources_bp_1(&session, &found, &count, className, ""), 0);
  EXPECT_EQ(count, 1u);
  if (count == 1) {
    out.errnum = found[0].mc_error.mc_errnum;
    out.handles.assign(found[0].mc_rsrc_hndls, found[0].mc_rsrc_hndls + found[0].mc_count);
  }
  mc_free_response_1(found);
  return out;
}

class WqtHub : public ::testing::Test {
 protected:
  RmfCluster rm_{3};
  RMACSessionV1 session_{std::make_unique<dorv_wqt::WqtHubTransport>(
      dorv_hub::HubClient::connectAsClient(rm_.cluster().socketPath(), "node2", "wqt-scenario"))};

  // Defines a resource of the test class through the session; its handle.
  zv_resource_handle_t define(const char *resourceName) {
    mc_attribute_t name{const_cast<char *>("Name"), rmf_test::kName, ZV_CHAR_PTR, {}};
    name.mc_at_value.text = const_cast<char *>(resourceName);
    RMACDefineResourceRequestV1 define("Rmf.Sample", &name, 1, 0);
    Kept<RMACDefineResourceResponseV1, mc_define_rsp_t> defined;
    EXPECT_EQ(session_.submitRequest(&define, &defined), 0);
    EXPECT_EQ(defined.records.size(), 1u);
    if (defined.records.size() != 1) return {};
    EXPECT_EQ(defined.records[0].mc_error.mc_errnum, 0u) << defined.records[0].mc_error.mc_error_msg;
    EXPECT_STREQ(defined.records[0].mc_class_name, "Rmf.Sample");
    return defined.records[0].mc_rsrc_hndl;
  }
};

TEST_F(WqtHub, ASessionQueriesDefinesEnumeratesAndSendsOnlineThroughDorvd) {
  RMACQdefResClassRequestV1 classQuery("", 0);
  Kept<RMACQdefResClassResponseV1, mc_qdef_rsrc_class_rsp_t> classes;
  ASSERT_EQ(session_.submitRequest(&classQuery, &classes), 0);
  std::map<std::string, wqt_resource_class_id_t> ids;
  for (const auto &c : classes.records) {
    EXPECT_EQ(c.mc_error.mc_errnum, 0u);
    ids[c.mc_class_name] = c.mc_class_id;
  }
  for (const char *name : {"VEK.PeerNode", "VEK.PeerDomain", "VEK.NetworkInterface", "VEK.AuditLog", "Rmf.Sample"}) {
    EXPECT_TRUE(ids.count(name)) << name;
  }
  // The id is the one kept in the cluster home.
  std::ifstream table(rm_.cluster().home() + "/wqt-classes.conf");
  std::stringstream text;
  text << table.rdbuf();
  EXPECT_NE(text.str().find("class " + std::to_string(ids["Rmf.Sample"]) + " Rmf.Sample\n"), std::string::npos);

  const zv_resource_handle_t handle = define("wqt1");

  const Enumerated found = enumerate(session_, "Rmf.Sample");
  EXPECT_EQ(found.errnum, 0u);
  ASSERT_EQ(found.handles.size(), 1u);
  EXPECT_EQ(std::memcmp(&found.handles[0], &handle, sizeof handle), 0);

  char *node1 = const_cast<char *>("node1");
  RMACOnlineRequestV1 online(handle, &node1, 1, nullptr);
  Kept<RMACOnlineResponseV1, mc_rsrc_hndl_rsp_t> onlined;
  ASSERT_EQ(session_.submitRequest(&online, &onlined), 0);
  ASSERT_EQ(onlined.records.size(), 1u);
  EXPECT_EQ(onlined.records[0].mc_error.mc_errnum, 0u) << onlined.records[0].mc_error.mc_error_msg;
  EXPECT_EQ(std::memcmp(&onlined.records[0].mc_rsrc_hndl, &handle, sizeof handle), 0);
}

TEST_F(WqtHub, ClassesNobodyDefinedAndUnknownHandlesGetTheirWqtErrors) {
  EXPECT_EQ(enumerate(session_, "No.Such").errnum, static_cast<uint32_t>(MC_ERR_UNKNOWN_CLASS));

  RMACQdefResClassRequestV1 classQuery("No.Such", 0);
  Kept<RMACQdefResClassResponseV1, mc_qdef_rsrc_class_rsp_t> classes;
  ASSERT_EQ(session_.submitRequest(&classQuery, &classes), 0);
  ASSERT_EQ(classes.records.size(), 1u);
  EXPECT_EQ(classes.records[0].mc_error.mc_errnum, static_cast<uint32_t>(MC_ERR_UNKNOWN_CLASS));

  zv_resource_handle_t unknown{};
  unknown.class_id = 0x7777;
  char *node1 = const_cast<char *>("node1");
  RMACOnlineRequestV1 online(unknown, &node1, 1, nullptr);
  EXPECT_EQ((wqt_test::onlyErrnum<RMACOnlineResponseV1, mc_rsrc_hndl_rsp_t>(session_, online)),
            static_cast<uint32_t>(MC_ERR_UNKNOWN_RESOURCE));
}

}  // namespace
}  // namespace rmf_cluster_test

namespace rmf_cluster_test {
namespace {

TEST_F(WqtHub, ARegistrationOnAPlatformClassIsEvaluatedByDorvd) {
  wqt_test::EventRecorder events;  // outlives the session: its registrations end with it
  RMACSessionV1 session{std::make_unique<dorv_wqt::WqtHubTransport>(
      dorv_hub::HubClient::connectAsClient(rm_.cluster().socketPath(), "node3", "wqt-events"))};
  session.startDispatchThread();
  RMACEventRegSelectRequestV1 reg(MC_REG_OPTS_IMMED_EVAL, "VEK.PeerDomain", "Name == \"elsewhere\"", nullptr, 0,
                                  "OpQuorumState != OpQuorumState@P", nullptr, &events);
  Kept<RMACRegistrationResponseV1, mc_reg_rsp_t> registered;
  ASSERT_EQ(session.submitRequest(&reg, &registered), 0);
  ASSERT_EQ(registered.records.size(), 1u);
  EXPECT_EQ(registered.records[0].mc_error.mc_errnum, 0u) << registered.records[0].mc_error.mc_error_msg;
  // No domain of that name: the selection matches nothing and says so once.
  const std::vector<wqt_test::SeenEvent> seen = events.waitFor(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].errnum, static_cast<uint32_t>(MC_ERR_NO_MATCH));

  RMACEventRegSelectRequestV1 bad(0, "VEK.PeerDomain", "NoSuchAttr == 1", nullptr, 0, "OpQuorumState > 0",
                                  nullptr, &events);
  Kept<RMACRegistrationResponseV1, mc_reg_rsp_t> refused;
  ASSERT_EQ(session.submitRequest(&bad, &refused), 0);
  ASSERT_EQ(refused.records.size(), 1u);
  EXPECT_EQ(refused.records[0].mc_error.mc_errnum, static_cast<uint32_t>(MC_ERR_BAD_SELECT));
}

}  // namespace
}  // namespace rmf_cluster_test

namespace rmf_cluster_test {
namespace {

std::string requestFrame(uint64_t tag, const std::string &requestBytes) {
  dorv_hub::WireWriter w;
  w.u64(tag).str(requestBytes);
  return w.take();
}

TEST_F(WqtHub, HostileBytesReportsOfClientsAndSessionsThatLeaveMidRequestHarmNothing) {
  auto raw = dorv_hub::HubClient::connectAsClient(rm_.cluster().socketPath(), "node1", "wqt-hostile");
  raw->notify(dorv_hub::CHANNEL_WQT, dorv_wqt::WQT_REQUEST, requestFrame(5, "\x01\xff garbage"));
  auto frame = raw->nextNotification(dorv_hub::CHANNEL_WQT, std::chrono::seconds(20));
  ASSERT_TRUE(frame);
  dorv_hub::WireReader r(frame->body);
  EXPECT_EQ(r.u64(), 5u);
  const std::string answerBytes = r.str();
  const dorv_wqt::WqtAnswer answer = dorv_wqt::decodeWqtAnswer(answerBytes);
  ASSERT_EQ(answer.items.size(), 1u);
  EXPECT_EQ(answer.items[0].error.number, static_cast<uint32_t>(MC_ERR_BAD_ARGUMENT));

  // Only the manager serving a class reports its resources.
  dorv_wqt::WqtReport report;
  report.kind = dorv_wqt::WqtReportKind::Defined;
  report.className = "VEK.PeerDomain";
  raw->notify(dorv_hub::CHANNEL_WQT, dorv_wqt::WQT_REPORT, dorv_wqt::encodeWqtReport(report));
  EXPECT_TRUE(rm_.cluster().waitUntil([&] { return rm_.logged("wqt: report of VEK.PeerDomain refused") == 1; }));

  // A session that leaves before its define is answered.
  dorv_wqt::WqtRequest define;
  define.kind = dorv_wqt::WqtRequestKind::Define;
  define.className = "Rmf.Sample";
  define.attrs.push_back({"Name", rmf_test::kName, dorv_wqt::WqtValue::of_text("left")});
  raw->notify(dorv_hub::CHANNEL_WQT, dorv_wqt::WQT_REQUEST, requestFrame(6, dorv_wqt::encodeWqtRequest(define)));
  raw->close();

  const Enumerated found = enumerate(session_, "Rmf.Sample");
  EXPECT_EQ(found.errnum, 0u);
  EXPECT_LE(found.handles.size(), 1u);
}

}  // namespace
}  // namespace rmf_cluster_test

namespace rmf_cluster_test {
namespace {

TEST_F(WqtHub, OrdersToNodesThatAreDownOrUnknownGetTheWqtNumbersOfUnreachableNodes) {
  const zv_resource_handle_t handle = define("wqt2");
  ASSERT_EQ(rm_.cluster().ctl({"kill-node", "node3"}).status, 0);

  const std::pair<const char *, uint32_t> cases[] = {{"node3", MC_ERR_NODE_DOWN}, {"node9", MC_ERR_NODE_NOT_IN_DOMAIN}};
  for (const auto &[node, errnum] : cases) {
    char *target = const_cast<char *>(node);
    RMACOnlineRequestV1 online(handle, &target, 1, nullptr);
    Kept<RMACOnlineResponseV1, mc_rsrc_hndl_rsp_t> answered;
    ASSERT_EQ(session_.submitRequest(&online, &answered), 0);
    ASSERT_EQ(answered.records.size(), 1u) << node;
    EXPECT_EQ(answered.records[0].mc_error.mc_errnum, errnum) << node;
    EXPECT_TRUE(wqt_is_action_error(answered.records[0].mc_error.mc_errnum)) << node;
  }
  // The nodes still up answer the gathering.
  const Enumerated found = enumerate(session_, "Rmf.Sample");
  EXPECT_EQ(found.errnum, 0u);
  EXPECT_EQ(found.handles.size(), 1u);
}

}  // namespace
}  // namespace rmf_cluster_test

namespace rmf_cluster_test {
namespace {

// A manager's resources reach registrations on another node: the immediate state, the
// state its control point reports after an online, and the undefinition.
TEST_F(WqtHub, RegistrationsSeeTheResourcesAManagerReports) {
  const zv_resource_handle_t handle = define("ev1");
  wqt_test::EventRecorder events;  // outlives the session: its registrations end with it
  RMACSessionV1 session{std::make_unique<dorv_wqt::WqtHubTransport>(
      dorv_hub::HubClient::connectAsClient(rm_.cluster().socketPath(), "node3", "wqt-reports"))};
  session.startDispatchThread();
  ASSERT_TRUE(wqt_test::waitReported(session, "Rmf.Sample", "Name == \"ev1\""));
  char *name = const_cast<char *>("Name");
  RMACEventRegSelectRequestV1 reg(MC_REG_OPTS_IMMED_EVAL, "Rmf.Sample", "Name == \"ev1\"", &name, 1,
                                  "OpState != OpState@P", nullptr, &events);
  Kept<RMACRegistrationResponseV1, mc_reg_rsp_t> registered;
  ASSERT_EQ(session.submitRequest(&reg, &registered), 0);
  ASSERT_EQ(registered.records.size(), 1u);
  ASSERT_EQ(registered.records[0].mc_error.mc_errnum, 0u) << registered.records[0].mc_error.mc_error_msg;
  std::vector<wqt_test::SeenEvent> seen = events.waitFor(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].errnum, 0u);
  EXPECT_TRUE(seen[0].flags & MC_EVENT_IMMED_EVAL);
  EXPECT_EQ(seen[0].texts["Name"], "ev1");
  EXPECT_EQ(seen[0].numbers["OpState"], 2u);

  char *node1 = const_cast<char *>("node1");
  RMACOnlineRequestV1 online(handle, &node1, 1, nullptr);
  Kept<RMACOnlineResponseV1, mc_rsrc_hndl_rsp_t> onlined;
  ASSERT_EQ(session_.submitRequest(&online, &onlined), 0);
  seen = events.waitFor(2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].flags, 0u);
  EXPECT_EQ(seen[1].numbers["OpState"], 1u);

  // The sample class keeps its rows on node1, the node its defines go to.
  RMACSessionV1 master{std::make_unique<dorv_wqt::WqtHubTransport>(
      dorv_hub::HubClient::connectAsClient(rm_.cluster().socketPath(), "node1", "wqt-undefine"))};
  RMACUndefineResourceRequestV1 undefine(handle);
  Kept<RMACUndefineResourceResponseV1, mc_rsrc_hndl_rsp_t> undefined;
  ASSERT_EQ(master.submitRequest(&undefine, &undefined), 0);
  ASSERT_EQ(undefined.records.size(), 1u);
  EXPECT_EQ(undefined.records[0].mc_error.mc_errnum, 0u) << undefined.records[0].mc_error.mc_error_msg;
  seen = events.waitFor(3);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen[2].flags & MC_EVENT_UNASSIGN_UNDEF);
}

}  // namespace
}  // namespace rmf_cluster_test

namespace rmf_cluster_test {
namespace {

// dorvd answers attribute definitions and queries by select string from the schema and
// values the manager reported.
TEST_F(WqtHub, AttributeDefinitionsAndSelectQueriesComeFromWhatTheManagerReported) {
  define("q1");
  std::vector<std::string> persistent = {"Name", "Size", "NoSuch"};
  std::vector<char *> names;
  for (std::string &n : persistent) names.push_back(n.data());
  RMACQdefPAttrRequestV1 pattr("Rmf.Sample", MC_QDEF_OPTS_NODSCRP, 0, names.data(), 3);
  Kept<RMACQdefPAttrResponseV1, mc_qdef_pattr_rsp_t> pdefs;
  ASSERT_EQ(session_.submitRequest(&pattr, &pdefs), 0);
  ASSERT_EQ(pdefs.records.size(), 3u);
  std::map<std::string, uint32_t> errors;
  for (const auto &r : pdefs.records) errors[r.mc_program_name] = r.mc_error.mc_errnum;
  EXPECT_EQ(errors["Name"], 0u);
  EXPECT_EQ(errors["Size"], 0u);
  EXPECT_EQ(errors["NoSuch"], static_cast<uint32_t>(MC_ERR_UNKNOWN_ATTRIBUTE));

  char *opState = const_cast<char *>("OpState");
  RMACQdefDAttrRequestV1 dattr("Rmf.Sample", MC_QDEF_OPTS_NODSCRP, 0, &opState, 1);
  Kept<RMACQdefDAttrResponseV1, mc_qdef_pattr_rsp_t> ddefs;
  ASSERT_EQ(session_.submitRequest(&dattr, &ddefs), 0);
  ASSERT_EQ(ddefs.records.size(), 1u);
  EXPECT_EQ(ddefs.records[0].mc_error.mc_errnum, 0u);
  EXPECT_EQ(ddefs.records[0].mc_data_type, ZV_UINT32);

  // Select queries are answered from what the manager reported, which may follow the define.
  ASSERT_TRUE(wqt_test::waitReported(session_, "Rmf.Sample", "Name == \"q1\""));
  mc_query_rsp_t *queried = nullptr;
  uint32_t count = 0;
  char *name = const_cast<char *>("Name");
  ASSERT_EQ(mc_query_p_select_bp_1(&session_, &queried, &count, "Rmf.Sample", "Name == \"q1\"", &name, 1), 0);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(queried[0].mc_error.mc_errnum, 0u);
  ASSERT_EQ(queried[0].mc_attr_count, 1u);
  EXPECT_STREQ(queried[0].mc_attrs[0].mc_at_value.text, "q1");
  mc_free_response_1(queried);
}

// An answer larger than a frame reaches the session whole, in parts.
TEST_F(WqtHub, AnAnswerLargerThanAFrameArrivesWhole) {
  const std::string padding(1000, 'p');
  constexpr uint32_t kResources = 600;  // more than 600 KB of names: four parts
  auto hub = dorv_hub::HubClient::connectAsClient(rm_.cluster().socketPath(), "node1", "wqt-large");
  RMHubRequester requester(*hub);
  for (uint32_t i = 0; i < kResources; ++i) {
    const std::string name = padding + std::to_string(i);
    ASSERT_EQ(only(requester.send("node1", rmf_test::defineRequest(name.c_str()))).errorId(), 0);
  }
  const std::string last = "Name == \"" + padding + std::to_string(kResources - 1) + "\"";
  ASSERT_TRUE(wqt_test::waitReported(session_, "Rmf.Sample", last.c_str()));
  mc_query_rsp_t *queried = nullptr;
  uint32_t count = 0;
  char *name = const_cast<char *>("Name");
  ASSERT_EQ(mc_query_p_select_bp_1(&session_, &queried, &count, "Rmf.Sample", "", &name, 1), 0);
  EXPECT_EQ(count, kResources);
  for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(queried[i].mc_error.mc_errnum, 0u);
  mc_free_response_1(queried);
}

}  // namespace
}  // namespace rmf_cluster_test

namespace rmf_cluster_test {
namespace {

void setHook(dorv_hub::HubClient &client, const char *className, dorv_wqt::WqtHookMode mode, uint32_t value) {
  dorv_hub::WireWriter w;
  w.str(className).u8(mode).u32(value);
  client.notify(dorv_hub::CHANNEL_WQT, dorv_wqt::WQT_HOOK, w.take());
}

// With the test hooks a class answers a chosen error, never, or late: a request its
// manager leaves unanswered fails after the cluster's time-out, and an answer after the
// time-out is dropped without harm to the session.
TEST(WqtHubTimeOut, UnansweredRequestsTimeOutAndLateAnswersAreDropped) {
  RmfCluster rm(3, {"--wqt-timeout-ms", "1000"});
  auto hooks = dorv_hub::HubClient::connectAsClient(rm.cluster().socketPath(), "node1", "wqt-hooks");
  RMACSessionV1 session{std::make_unique<dorv_wqt::WqtHubTransport>(
      dorv_hub::HubClient::connectAsClient(rm.cluster().socketPath(), "node2", "wqt-timeout"))};

  const std::pair<dorv_wqt::WqtHookMode, uint32_t> cases[][2] = {
      {{dorv_wqt::WQT_HOOK_ERROR, 0x4242}, {dorv_wqt::WqtHookMode{}, 0x4242}},
      {{dorv_wqt::WQT_HOOK_NEVER, 0}, {dorv_wqt::WqtHookMode{}, MC_ERR_RM_NO_ANSWER}},
      {{dorv_wqt::WQT_HOOK_LATE, 2500}, {dorv_wqt::WqtHookMode{}, MC_ERR_RM_NO_ANSWER}},
  };
  size_t timeouts = 0;
  for (const auto &c : cases) {
    setHook(*hooks, "Rmf.Sample", c[0].first, c[0].second);
    EXPECT_EQ(enumerate(session, "Rmf.Sample").errnum, c[1].second) << int(c[0].first);
    if (c[1].second == MC_ERR_RM_NO_ANSWER) ++timeouts;
    EXPECT_TRUE(rm.cluster().waitUntil([&] { return rm.logged("had no answer within 1000 ms") == timeouts; }));
  }
  // The late answer comes 1.5 s after its time-out and is dropped; the session goes on.
  setHook(*hooks, "Rmf.Sample", dorv_wqt::WQT_HOOK_NONE, 0);
  EXPECT_TRUE(rm.cluster().waitUntil([&] { return rm.logged("a late answer for Rmf.Sample dropped") == 1; }));
  const Enumerated found = enumerate(session, "Rmf.Sample");
  EXPECT_EQ(found.errnum, 0u);
}

}  // namespace
}  // namespace rmf_cluster_test

namespace rmf_cluster_test {
namespace {

// More requests than may wait for managers at once queue in dorvd and are all answered.
TEST_F(WqtHub, ACommandGroupLargerThanTheWaitingBoundIsAnsweredWhole) {
  const zv_resource_handle_t handle = define("many");
  session_.startDispatchThread();
  RMACCommandGroupV1 group(&session_, MC_CMD_GRP_OPTS_NONE);
  constexpr size_t kCount = 768;  // three times what may wait for managers at once
  std::vector<std::unique_ptr<Kept<RMACOnlineResponseV1, mc_rsrc_hndl_rsp_t>>> answers;
  char *node1 = const_cast<char *>("node1");
  for (size_t i = 0; i < kCount; ++i) {
    RMACOnlineRequestV1 online(handle, &node1, 1, nullptr);
    answers.push_back(std::make_unique<Kept<RMACOnlineResponseV1, mc_rsrc_hndl_rsp_t>>());
    ASSERT_EQ(session_.submitRequest(group.getIndex(), &online, answers.back().get()), 0);
  }
  wqt_test::GroupCompletion done;
  ASSERT_EQ(session_.sendCommandGroup(group.getIndex(), &done), 0);
  ASSERT_TRUE(done.wait());
  for (const auto &a : answers) {
    ASSERT_EQ(a->records.size(), 1u);
    EXPECT_EQ(a->records[0].mc_error.mc_errnum, 0u);
  }
}

}  // namespace
}  // namespace rmf_cluster_test

namespace rmf_cluster_test {
namespace {

// A manager's schema names its actions: a resource action is run by name through dorvd.
TEST_F(WqtHub, ResourceActionsAreRunByTheNamesTheManagerReported) {
  const zv_resource_handle_t handle = define("acts");
  // The sample class keeps its rows on node1, the node its defines go to.
  RMACSessionV1 master{std::make_unique<dorv_wqt::WqtHubTransport>(
      dorv_hub::HubClient::connectAsClient(rm_.cluster().socketPath(), "node1", "wqt-actions"))};
  zv_structured_data_t *input = RMMakeSdImm(1, {RMImmU32(42)});
  RMACInvokeResourceActionRequestV1 echo(handle, "Echo", input);
  Kept<RMACResourceActionResponseV1, mc_action_rsp_t> echoed;
  ASSERT_EQ(master.submitRequest(&echo, &echoed), 0);
  cu_free_sd_1(input);
  ASSERT_EQ(echoed.records.size(), 1u);
  EXPECT_EQ(echoed.records[0].mc_error.mc_errnum, 0u) << echoed.records[0].mc_error.mc_error_msg;
  ASSERT_NE(echoed.records[0].mc_data, nullptr);
  EXPECT_EQ(echoed.records[0].mc_data->elements[0].value.u32, 42u);

  RMACInvokeResourceActionRequestV1 unknown(handle, "Dance", nullptr);
  EXPECT_EQ((wqt_test::onlyErrnum<RMACResourceActionResponseV1, mc_action_rsp_t>(master, unknown)),
            static_cast<uint32_t>(MC_ERR_UNKNOWN_ACTION));
}

// dorvctl online --supporting names the interface of the node the online runs on (the
// resource's own, node1) to the manager there; its control point receives exactly that
// handle, and none without the option.
TEST(WqtHubSupporting, AnOnlineHandsTheManagerExactlyTheSupportingResourcesItNames) {
  if (auto why = dorv_net_test::nodeNetworksUnavailable()) GTEST_SKIP() << *why;
  RmfCluster rm(3, {"--node-networks"});
  rm.define("node1", "supported");
  auto ctl = [&](std::vector<std::string> args) {
    cluster_test::CommandResult r = rm.cluster().ctl(std::move(args));
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  };
  std::smatch m;
  const std::string nodes = ctl({"nodes", "--json"});
  ASSERT_TRUE(std::regex_search(nodes, m, std::regex(R"re("name":"node1","number":1,"id":"([0-9a-f]+)")re")));
  const std::string node1 = std::to_string(std::stoull(m[1].str(), nullptr, 16));
  const std::string interfaces = ctl({"resources", "VEK.NetworkInterface", "--select", "Name == \"eth0\"", "--attrs", "NodeIDs", "--json"});
  ASSERT_TRUE(std::regex_search(interfaces, m, std::regex("\\{\"handle\":\"([^\"]+)\",\"NodeIDs\":\"" + node1 + "\"\\}")))
      << interfaces;
  const std::string eth0 = m[1].str();

  ctl({"online", "Rmf.Sample", "supported", "--supporting", "VEK.NetworkInterface:eth0"});
  EXPECT_TRUE(rm.cluster().waitUntil([&] { return rm.logged("node1/rm: online supporting " + eth0 + "\n") == 1; }));
  ctl({"online", "Rmf.Sample", "supported", "--on", "node1"});
  EXPECT_TRUE(rm.cluster().waitUntil([&] { return rm.logged("node1/rm: online supporting none\n") == 1; }));
}

// A class dorvd knows from an earlier run whose manager is still starting: a query of its
// class attributes by name waits for the manager's schema instead of failing as an unknown
// attribute, and is answered once the manager announced its class.
TEST(WqtHubStarting, AClassAttributeQueryWaitsForTheSchemaOfAStartingManager) {
  char dir[] = "/tmp/wqt-gate-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string gate = std::string(dir) + "/announce";
  {
    cluster_test::TestCluster c(1, std::string("* rm ") + RMF_TEST_MANAGER_PROGRAM + " --announce-when " + gate + "\n");
    std::ofstream(c.home() + "/wqt-classes.conf", std::ios::app) << "class 4000 Rmf.Sample\n";
    c.restartDorvd(false);
    auto asked = std::async(std::launch::async, [&] { return c.ctl({"class", "Rmf.Sample", "--attrs", "Comment"}); });
    const std::string waits = "waits for the schema of its manager on node1";
    EXPECT_TRUE(c.waitUntil([&] { return cluster_test::readFile(c.home() + "/dorvd.log").find(waits) != std::string::npos; }));
    EXPECT_EQ(asked.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    std::ofstream(gate).put('\n');
    ASSERT_EQ(asked.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const cluster_test::CommandResult r = asked.get();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Comment"), std::string::npos) << r.out;
  }
  ::unlink(gate.c_str());
  ::rmdir(dir);
}

}  // namespace
}  // namespace rmf_cluster_test
