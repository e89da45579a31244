// The test resource manager through dorvd: VEK.Ninveld on every node of a three-node
// cluster serves VEK.Test; fixed and floating resources are defined, changed and
// undefined through any node, the attribute rules reach the client as the class's
// errors, and online, offline and reset of a fixed resource run on its node.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "Ninvel/NinvelMessages.h"
#include "Ninvel/TestClassDef.h"
#include "platform/base/States.h"
#include "platform/rmf/RMHubRequester.h"
#include "platform/wqt/RMACSessionV1.h"
#include "platform/wqt/WqtBlockingCalls.h"
#include "platform/wqt/WqtHubTransport.h"
#include "tests/cluster/TestCluster.h"
#include "tests/cluster/WqtTestResponses.h"

namespace {

using namespace dorv_rmf2v;
using namespace vek_ninvel;

class NinvelCluster {
 public:
  NinvelCluster() : cluster_(3, std::string("* ninvel ") + NINVELD_PROGRAM + "\n"), requester_(cluster_.hub()) {
    for (int n = 1; n <= 3; ++n) {
      std::string line = "resource manager node" + std::to_string(n) + "/ninvel serves VEK.Test\n";
      EXPECT_TRUE(cluster_.waitUntil([&] { return logged(line) >= 1; })) << n;
    }
  }
  size_t logged(const std::string &text) {
    std::ifstream in(cluster_.home() + "/dorvd.log");
    std::stringstream all;
    all << in.rdbuf();
    std::string log = all.str();
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++count;
    return count;
  }
  std::vector<RMAnswer> send(const std::string &node, const RMRequest &request) {
    return requester_.send(node, request);
  }
  const std::string &socketPath() const { return socket_; }
  RMAnswer only(const std::string &node, const RMRequest &request) {
    std::vector<RMAnswer> answers = send(node, request);
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? RMAnswer() : std::move(answers.front());
  }

 private:
  cluster_test::TestCluster cluster_;
  RMHubRequester requester_;
  std::string socket_ = cluster_.socketPath();
};

RMRequest testRequest(RMRequestKind kind) {
  RMRequest r;
  r.kind = kind;
  r.className = TEST_CLASS_NAME;
  return r;
}
void addU32(RMRequest &r, int32_t id, uint32_t value) {
  zv_value_t v{};
  v.u32 = value;
  r.values.add(id, ZV_UINT32, v);
}
RMRequest defineTest(const char *name) {
  RMRequest r = testRequest(RMRequestKind::DefineResource);
  zv_value_t v{};
  v.text = const_cast<char *>(name);
  r.values.add(TA_NAME, ZV_CHAR_PTR, v);
  return r;
}
RMRequest onHandle(RMRequestKind kind, const zv_resource_handle_t &h) {
  RMRequest r = testRequest(kind);
  r.handles = {h};
  return r;
}

TEST(NinvelHub, ServesTestResourcesOnEveryNode) {
  NinvelCluster c;
  RMAnswer floating = c.only("node2", [] {
    RMRequest r = defineTest("floating");
    addU32(r, TA_RESOURCE_TYPE, 1);
    return r;
  }());
  ASSERT_EQ(floating.errorId(), 0) << cu_get_errmsg_1(floating.error.get());

  RMAnswer concurrent = c.only("node3", [] {
    RMRequest r = defineTest("concurrent");
    addU32(r, TA_RESOURCE_TYPE, 2);
    return r;
  }());
  EXPECT_EQ(concurrent.errorId(), ERR_ATTRIBUTE_RULE);
  EXPECT_EQ(std::string(cu_get_errmsg_1(concurrent.error.get())).substr(0, 8), "3187-007");

  RMRequest force = onHandle(RMRequestKind::SetAttributeValues, floating.handle);
  addU32(force, TA_FORCE_OPSTATE, 1);
  EXPECT_EQ(c.only("node3", force).errorId(), 0);
  RMRequest bad = onHandle(RMRequestKind::SetAttributeValues, floating.handle);
  addU32(bad, TA_TIME_TO_STOP, 601);
  EXPECT_EQ(c.only("node1", bad).errorId(), ERR_ATTRIBUTE_RULE);

  RMRequest quorum = onHandle(RMRequestKind::InvokeAction, floating.handle);
  quorum.actionId = TACT_SET_OP_QUORUM_STATE;
  EXPECT_EQ(c.only("node3", quorum).errorId(), ERR_ACTION_INPUT);

  // Online, offline and reset of a resource whose times are 0 answer at once.
  for (RMRequestKind kind : {RMRequestKind::Online, RMRequestKind::Offline, RMRequestKind::Reset})
    EXPECT_EQ(c.only("node1", onHandle(kind, floating.handle)).errorId(), 0);

  EXPECT_EQ(c.send("node2", testRequest(RMRequestKind::EnumerateResources)).size(), 1u);
  EXPECT_EQ(c.only("node1", onHandle(RMRequestKind::UndefineResources, floating.handle)).errorId(), 0);
  for (const RMAnswer &a : c.send("node2", testRequest(RMRequestKind::EnumerateResources)))
    EXPECT_NE(a.errorId(), 0) << "a resource is left";
}

// Every node's manager holds the replicated rows; a registration sees a fixed resource once,
// with the values its own node reports: offline at first, then pending online and online.
TEST(NinvelHub, RegistrationsSeeAFixedResourceAsItsNodeReportsIt) {
  NinvelCluster c;
  wqt_test::EventRecorder events;  // outlives the session: its registrations end with it
  RMACSessionV1 session{std::make_unique<dorv_wqt::WqtHubTransport>(
      dorv_hub::HubClient::connectAsClient(c.socketPath(), "node1", "ninvel-events"))};
  session.startDispatchThread();
  mc_query_rsp_t *queried = nullptr;
  uint32_t count = 0;
  char *nodeIds = const_cast<char *>("NodeIDs");
  ASSERT_EQ(mc_query_p_select_bp_1(&session, &queried, &count, "VEK.PeerNode", "Name == \"node3\"", &nodeIds, 1), 0);
  ASSERT_EQ(count, 1u);
  ASSERT_EQ(queried[0].mc_attr_count, 1u);
  const uint64_t node3 = queried[0].mc_attrs[0].mc_at_value.array->elements[0].u64;
  mc_free_response_1(queried);

  RMRequest define = defineTest("pinned");
  zv_array_t *ids = cu_new_array_1(1);
  ids->elements[0].u64 = node3;
  zv_value_t v{};
  v.array = ids;
  define.values.add(TA_NODE_IDS, ZV_UINT64_ARRAY, v);
  cu_free_array_1(ZV_UINT64_ARRAY, ids);
  RMAnswer pinned = c.only("node2", define);
  ASSERT_EQ(pinned.errorId(), 0) << cu_get_errmsg_1(pinned.error.get());
  ASSERT_TRUE(cu_rsrc_is_fixed_1(&pinned.handle));

  ASSERT_TRUE(wqt_test::waitReported(session, TEST_CLASS_NAME, "Name == \"pinned\""));
  char *name = const_cast<char *>("Name");
  RMACEventRegSelectRequestV1 reg(MC_REG_OPTS_IMMED_EVAL, TEST_CLASS_NAME, "Name == \"pinned\"", &name, 1,
                                  "OpState != OpState@P", nullptr, &events);
  wqt_test::Kept<RMACRegistrationResponseV1, mc_reg_rsp_t> registered;
  ASSERT_EQ(session.submitRequest(&reg, &registered), 0);
  ASSERT_EQ(registered.records.size(), 1u);
  ASSERT_EQ(registered.records[0].mc_error.mc_errnum, 0u);
  std::vector<wqt_test::SeenEvent> seen = events.waitFor(1);
  ASSERT_EQ(seen.size(), 1u);
  ASSERT_EQ(seen[0].errnum, 0u);
  EXPECT_EQ(seen[0].texts["Name"], "pinned");
  EXPECT_EQ(seen[0].numbers["OpState"], static_cast<uint64_t>(WQT_OPSTATE_OFFLINE));

  EXPECT_EQ(c.only("node3", onHandle(RMRequestKind::Online, pinned.handle)).errorId(), 0);
  seen = events.waitFor(3);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].numbers["OpState"], static_cast<uint64_t>(WQT_OPSTATE_PENDING_ONLINE));
  EXPECT_EQ(seen[2].numbers["OpState"], static_cast<uint64_t>(WQT_OPSTATE_ONLINE));
}

}  // namespace
