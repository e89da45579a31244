// The test resource manager through dorvd: VEK.Ninveld on every node of a three-node
// cluster serves VEK.Test; fixed and floating resources are defined, changed and
// undefined through any node, the attribute rules reach the client as the class's
// errors, online, offline and reset of a fixed resource run on its node, and a floating
// resource follows the states of its constituents on their nodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Ninvel/NinvelMessages.h"
#include "Ninvel/TestClassDef.h"
#include "agent/AggregateWatch.h"
#include "platform/base/States.h"
#include "platform/rmf/RMHubRequester.h"
#include "platform/wqt/RMACSessionV1.h"
#include "platform/wqt/WqtBlockingCalls.h"
#include "platform/wqt/WqtHubTransport.h"
#include "tests/cluster/NinvelRequests.h"
#include "tests/cluster/OmbreldScenario.h"
#include "tests/cluster/TestCluster.h"
#include "tests/cluster/WqtTestResponses.h"

namespace {

using namespace dorv_rmf2v;
using namespace vek_ninvel;
using namespace ninvel_test;

// The move states a registration sees: each state with its node list.
class MoveStates : public RMACEventCallbackV1 {
 public:
  struct Seen {
    uint32_t state = 0;
    std::vector<uint64_t> nodes;
  };
  int handleCallback(RMACResponseBaseV1 *response) override {
    const mc_event_2_t *e = static_cast<RMACEventResponseV1 *>(response)->getEvent();
    for (uint32_t i = 0; e && e->mc_error.mc_errnum == 0 && i < e->mc_attr_count; ++i) {
      const mc_attribute_t &a = e->mc_attrs[i];
      if (std::string(a.mc_at_name) != "MoveState" || a.mc_at_dtype != ZV_SD_PTR) continue;
      const zv_structured_data_t *sd = a.mc_at_value.sd;
      Seen seen;
      seen.state = sd->elements[0].value.u32;
      for (uint32_t n = 0; n < sd->elements[1].value.array->element_count; ++n)
        seen.nodes.push_back(sd->elements[1].value.array->elements[n].u64);
      std::lock_guard<std::mutex> lock(mutex_);
      seen_.push_back(std::move(seen));
      changed_.notify_all();
    }
    return 0;
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_.size();
  }
  // The first state `state` seen after the first `from`, waiting at most 20 s.
  std::optional<Seen> waitFor(uint32_t state, size_t from) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::optional<Seen> found;
    changed_.wait_for(lock, std::chrono::seconds(20), [&] {
      for (size_t i = from; i < seen_.size() && !found; ++i)
        if (seen_[i].state == state) found = seen_[i];
      return found.has_value();
    });
    return found;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Seen> seen_;
};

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
  const uint64_t node3 = nodeIdOf(session, "node3");
  ASSERT_NE(node3, 0u);
  RMRequest define = defineTest("pinned");
  addNodeIds(define, {node3});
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

// A floating resource has a constituent on each node of its NodeIDs. Each node's floating
// resource watches its constituents' OpState through its platform session, so a move's
// READY (on the leader) names the nodes whose constituents are online, in ascending
// order, as they come and go.
TEST(NinvelHub, AFloatingResourceFollowsItsConstituents) {
  NinvelCluster c;
  MoveStates moves;  // outlives the session: its registration ends with it
  RMACSessionV1 session{std::make_unique<dorv_wqt::WqtHubTransport>(
      dorv_hub::HubClient::connectAsClient(c.socketPath(), "node1", "ninvel-moves"))};
  session.startDispatchThread();
  std::vector<uint64_t> ids;
  for (const char *node : {"node1", "node2", "node3"}) ids.push_back(nodeIdOf(session, node));
  ASSERT_EQ(std::count(ids.begin(), ids.end(), 0u), 0);

  RMRequest define = defineTest("moving");
  addU32(define, TA_RESOURCE_TYPE, 1);
  addNodeIds(define, {ids[2], ids[0], ids[1]});
  RMAnswer aggregate = c.only("node2", define);
  ASSERT_EQ(aggregate.errorId(), 0) << cu_get_errmsg_1(aggregate.error.get());
  ASSERT_FALSE(cu_rsrc_is_fixed_1(&aggregate.handle));

  // The constituents: one fixed resource on each node.
  const std::string ofAggregate = "AggregateResource == " + vek_agent::quotedHandle(aggregate.handle);
  std::vector<zv_resource_handle_t> constituents(3);
  ASSERT_TRUE(cluster_test::eventually([&] {
    mc_query_rsp_t *found = nullptr;
    uint32_t count = 0;
    int rc = mc_query_p_select_bp_1(&session, &found, &count, TEST_CLASS_NAME, ofAggregate.c_str(), nullptr, 0);
    bool all = rc == 0 && count == 3;
    for (uint32_t i = 0; all && i < count; ++i) {
      uint64_t node = 0;
      all = found[i].mc_error.mc_errnum == 0 && cu_rsrc_is_fixed_1(&found[i].mc_rsrc_hndl) &&
            cu_get_resource_node_id_1(&found[i].mc_rsrc_hndl, &node) == 0;
      auto at = std::find(ids.begin(), ids.end(), node);
      all = all && at != ids.end();
      if (all) constituents[static_cast<size_t>(at - ids.begin())] = found[i].mc_rsrc_hndl;
    }
    mc_free_response_1(found);
    return all;
  }));

  char *moveState = const_cast<char *>("MoveState");
  RMACEventRegSelectRequestV1 reg(0, TEST_CLASS_NAME, "Name == \"moving\" && ResourceType == 1", &moveState, 1,
                                  "MoveState.State != MoveState.State@P", nullptr, &moves);
  wqt_test::Kept<RMACRegistrationResponseV1, mc_reg_rsp_t> registered;
  ASSERT_EQ(session.submitRequest(&reg, &registered), 0);
  ASSERT_EQ(registered.records.size(), 1u);
  ASSERT_EQ(registered.records[0].mc_error.mc_errnum, 0u);

  // The nodes a prepared move names, the move cancelled again.
  auto readyNodes = [&]() -> std::optional<std::vector<uint64_t>> {
    RMRequest prepare = onHandle(RMRequestKind::InvokeAction, aggregate.handle);
    prepare.actionId = TACT_MOVE_PREPARE;
    const size_t from = moves.count();
    if (c.only("node3", prepare).errorId() != 0) return std::nullopt;
    std::optional<MoveStates::Seen> ready = moves.waitFor(WQT_MOVESTATE_READY, from);
    RMRequest cancel = onHandle(RMRequestKind::InvokeAction, aggregate.handle);
    cancel.actionId = TACT_MOVE_CANCEL;
    if (!ready || c.only("node1", cancel).errorId() != 0 || !moves.waitFor(WQT_MOVESTATE_NONE, from))
      return std::nullopt;
    return ready->nodes;
  };
  // The watch sees the constituents' states a moment after the client does.
  auto settlesAt = [&](const std::vector<uint64_t> &expected) {
    std::optional<std::vector<uint64_t>> nodes;
    cluster_test::eventually([&] { return !(nodes = readyNodes()) || *nodes == expected; }, std::chrono::seconds(20));
    return nodes.value_or(std::vector<uint64_t>{0});
  };
  EXPECT_EQ(settlesAt({}), std::vector<uint64_t>{});

  // Online goes to each constituent's node, whichever node the request reaches.
  EXPECT_EQ(c.only("node1", onHandle(RMRequestKind::Online, constituents[2])).errorId(), 0);
  EXPECT_EQ(c.only("node2", onHandle(RMRequestKind::Online, constituents[0])).errorId(), 0);
  std::vector<uint64_t> expected = {std::min(ids[0], ids[2]), std::max(ids[0], ids[2])};
  EXPECT_EQ(settlesAt(expected), expected);

  EXPECT_EQ(c.only("node3", onHandle(RMRequestKind::Offline, constituents[2])).errorId(), 0);
  EXPECT_EQ(c.only("node3", onHandle(RMRequestKind::Online, constituents[1])).errorId(), 0);
  expected = {std::min(ids[0], ids[1]), std::max(ids[0], ids[1])};
  EXPECT_EQ(settlesAt(expected), expected);

  // Undefining the floating resource removes its constituents. Node2 removes them once the
  // change reaches it: until then the Name asked is its one answer.
  EXPECT_EQ(c.only("node1", onHandle(RMRequestKind::UndefineResources, aggregate.handle)).errorId(), 0);
  for (const zv_resource_handle_t &h : constituents) {
    RMRequest name = onHandle(RMRequestKind::GetAttributeValues, h);
    name.ids = {TA_NAME};
    EXPECT_TRUE(cluster_test::eventually([&] { return c.only("node2", name).errorId() != 0; },
                                         std::chrono::seconds(20)));
  }
}

}  // namespace
