// A floating test resource has a constituent on each node of its NodeIDs, which takes its
// changes and goes with it, and watches its constituents while its MoveState is monitored:
// the registration on the platform session starts and ends with the monitoring, and the
// constituents' OpState events fill the node list of READY in ascending order, as nodes
// come and go.
#include <algorithm>

#include "Ninvel/RMOpEventCallback.h"
#include "Ninvel/tests/NinvelCluster.h"
#include "platform/base/States.h"
#include "platform/rmf/RMAgRccp.h"
#include "platform/wqt/RMACSessionV1.h"
#include "platform/wqt/testing/FakeWqtServer.h"

namespace ninvel_test {
namespace {

using std::chrono::seconds;

class ConstituentWatchTest : public NinvelClusterTest {
 protected:
  ConstituentWatchTest() {
    dorv_wqt::FakeClass test;
    test.schema = {TEST_CLASS_NAME, {{"AggregateResource", ZV_CHAR_PTR, {}}, {"OpState", ZV_UINT32, {}}}};
    test.id = 0x12;
    test.dynamicAttrs = {"OpState"};
    server_.addClass(std::move(test));
    session_ = session.get();
  }
  ~ConstituentWatchTest() override {
    for (auto &node : nodes_) node.rmcp->cleanup();
  }

  // The event a constituent on the node sends about its operational state.
  static void event(RMOpEventCallback &callback, uint64_t nodeId, uint32_t opState, uint32_t errnum = 0) {
    dorv_wqt::WqtEvent e;
    cu_make_rsrc_hndl_1(0x12, 1, nodeId, 7, &e.handle);
    e.error.number = errnum;
    e.attrs = {{"OpState", -1, dorv_wqt::WqtValue::of_uint32(opState)}};
    RMACEventResponseV1 response;
    response.setEvent(std::move(e));
    callback.handleCallback(&response);
  }
  // The control points of the resources whose aggregate is `aggregate`, on node `i`.
  std::vector<TestRcp *> constituentsOn(size_t i, const zv_resource_handle_t &aggregate) {
    std::vector<TestRcp *> found;
    auto *rccp = static_cast<dorv_rmf2v::RMAgRccp *>(rmcp(i).findRccp(TEST_CLASS_NAME));
    for (const zv_resource_handle_t &h : rccp->constituentsOf(aggregate)) found.push_back(rcp(i, h));
    return found;
  }
  RMRequest monitor(RMRequestKind kind, const zv_resource_handle_t &h) {
    RMRequest r = onHandle(kind, h);
    r.ids = {TD_MOVE_STATE};
    return r;
  }

  dorv_wqt::FakeWqtServer server_;
  std::unique_ptr<RMACSessionV1> session = [this] {
    auto s = std::make_unique<RMACSessionV1>(server_.connect());
    s->startDispatchThread();
    return s;
  }();
};

TEST_F(ConstituentWatchTest, AFloatingResourceHasAConstituentOnEachOfItsNodes) {
  bringUp(3);
  RMRequest r = defineTest("aggregate");
  addU32(r, TA_RESOURCE_TYPE, 1);
  addU32(r, TA_TIME_TO_START, 7);
  zv_array_t *nodes = cu_new_array_1(3);
  nodes->elements[0].u64 = nodeIdOf(3);
  nodes->elements[1].u64 = nodeIdOf(1);
  nodes->elements[2].u64 = nodeIdOf(3);  // named twice, one constituent
  rm_attribute_value_t ids{};
  ids.attribute_id = TA_NODE_IDS;
  ids.data_type = ZV_UINT64_ARRAY;
  ids.value.array = nodes;
  r.values.adopt(ids);
  // Defined through a node that is not the leader.
  zv_resource_handle_t h = rmf_test::run(rmcp(1), std::move(r))[0].handle;
  converge();
  for (size_t i = 0; i < 3; ++i) {
    std::vector<TestRcp *> constituents = constituentsOn(i, h);
    ASSERT_EQ(constituents.size(), 2u) << i;
    std::vector<uint64_t> where;
    for (TestRcp *c : constituents) {
      EXPECT_TRUE(cu_rsrc_is_fixed_1(c->getResourceHandle()));
      EXPECT_EQ(c->getResourceType(), 0u);
      where.push_back(c->getNodeId());
    }
    std::sort(where.begin(), where.end());
    EXPECT_EQ(where, (std::vector<uint64_t>{nodeIdOf(1), nodeIdOf(3)}));
  }
  // A constituent takes the floating resource's changes: forced online on its node.
  RMRequest force = onHandle(RMRequestKind::SetAttributeValues, h);
  addU32(force, TA_FORCE_OPSTATE, WQT_OPSTATE_ONLINE);
  EXPECT_EQ(errorOf(rmcp(2), std::move(force)), 0);
  converge();
  for (TestRcp *c : constituentsOn(0, h)) EXPECT_EQ(c->getOpState(), uint32_t{WQT_OPSTATE_ONLINE});

  EXPECT_EQ(errorOf(rmcp(2), onHandle(RMRequestKind::UndefineResources, h)), 0);
  converge();
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rmcp(i).findRccp(TEST_CLASS_NAME)->enumerateRcps([](dorv_rmf2v::RMRcp *, void *) { return 1; }, nullptr),
              0u);
  }
}

TEST_F(ConstituentWatchTest, MonitoringMoveStateRegistersAndUnregistersTheWatch) {
  bringUp(1);
  RMRequest r = defineTest("aggregate");
  addU32(r, TA_RESOURCE_TYPE, 1);
  zv_resource_handle_t h = rmf_test::run(rmcp(0), std::move(r))[0].handle;
  size_t before = server_.requestCount();
  rmf_test::run(rmcp(0), monitor(RMRequestKind::StartMonitoringResourceAttrs, h));
  EXPECT_EQ(server_.requestCount(), before + 1);
  rmf_test::run(rmcp(0), monitor(RMRequestKind::StopMonitoringResourceAttrs, h));
  EXPECT_EQ(server_.requestCount(), before + 2);

  // A fixed resource watches nothing.
  zv_resource_handle_t fixed = rmf_test::run(rmcp(0), defineTest("fixed", nodeIdOf(1)))[0].handle;
  rmf_test::run(rmcp(0), monitor(RMRequestKind::StartMonitoringResourceAttrs, fixed));
  EXPECT_EQ(server_.requestCount(), before + 2);
}

TEST_F(ConstituentWatchTest, ReadyListsTheNodesWhoseConstituentsAreOnline) {
  bringUp(1);
  RMRequest r = defineTest("aggregate");
  addU32(r, TA_RESOURCE_TYPE, 1);
  zv_resource_handle_t h = rmf_test::run(rmcp(0), std::move(r))[0].handle;
  TestRcp *aggregate = rcp(0, h);
  RMOpEventCallback callback(aggregate);
  event(callback, 3, WQT_OPSTATE_ONLINE);
  event(callback, 1, WQT_OPSTATE_ONLINE);
  event(callback, 2, WQT_OPSTATE_OFFLINE);
  event(callback, 4, WQT_OPSTATE_ONLINE, 1);  // an event with an error is ignored

  auto moveTo = [&](uint32_t state) {
    EXPECT_TRUE(eventually([&] { return aggregate->getMoveState() == state; }));
  };
  EXPECT_EQ(errorOf(rmcp(0), action(h, TACT_MOVE_PREPARE)), 0);
  advance(seconds(0));
  moveTo(WQT_MOVESTATE_READY);
  EXPECT_EQ(aggregate->getMoveNodes(), (std::vector<uint64_t>{1, 3}));
  EXPECT_EQ(errorOf(rmcp(0), action(h, TACT_MOVE_CANCEL)), 0);
  advance(seconds(0));
  moveTo(WQT_MOVESTATE_NONE);
  EXPECT_TRUE(aggregate->getMoveNodes().empty());

  // Node 3's constituent went offline and node 2's came online.
  event(callback, 3, WQT_OPSTATE_OFFLINE);
  event(callback, 2, WQT_OPSTATE_ONLINE);
  EXPECT_EQ(errorOf(rmcp(0), action(h, TACT_MOVE_PREPARE)), 0);
  advance(seconds(0));
  moveTo(WQT_MOVESTATE_READY);
  EXPECT_EQ(aggregate->getMoveNodes(), (std::vector<uint64_t>{1, 2}));
}

}  // namespace
}  // namespace ninvel_test
