// What the selection callbacks report of members already in the model: a constituent's
// change of aggregate (joined, moved, left, an unknown aggregate ignored), a new name, a
// constituent that leaves its aggregate's selection, an aggregate undefined first; and a node selection, whose nodes
// become allowed nodes of the groups that use the equivalency, are renamed through the
// node and leave through it.
#include <cstdlib>
#include <memory>

#include "daemon/cluster/internal/RsrcCallbacks.h"
#include "daemon/cluster/internal/SlctCallbacks.h"
#include "daemon/cluster/testing/ClusterFixture.h"
#include "daemon/core/testing/ModelTeardown.h"
#include "daemon/model/Equivalency.h"
#include "daemon/model/RG.h"
#include "daemon/model/Resource.h"
#include "platform/wqt/RMACResponses.h"

namespace cluster_unit {
namespace {

using dorv_wqt::WqtEvent;

constexpr uint64_t NODE1 = 0x1001;

std::string nameOf(ResBase &object) {
  char *name = object.getName(false);
  std::string kept = name != nullptr ? name : "";
  std::free(name);
  return kept;
}

WqtAttr handleAttr(const std::string &name, const zv_resource_handle_t &handle) {
  zv_value_t value{};
  value.handle = const_cast<zv_resource_handle_t *>(&handle);
  return attr(name, WqtValue(ZV_RSRC_HANDLE_PTR, value));
}

class SelectionReports : public ClusterFixture {
 protected:
  SelectionReports() {
    nodeHandle = addNode(1);
    first = server.addResource("VEK.App", "node1", {attr("Name", WqtValue::of_text("A"))});
    second = server.addResource("VEK.App", "node1", {attr("Name", WqtValue::of_text("B"))});
    constituent = server.addResource("VEK.App", "node1", {attr("Name", WqtValue::of_text("c"))});
    start();
    readClasses();
    node = new Node(tolva->modelHost(), "node1", 1, NODE1, &nodeHandle, nullptr);
    aggregateA = aggregate(first, "A");
    aggregateB = aggregate(second, "B");
  }
  ~SelectionReports() override {
    for (auto &callback : callbacks) callback->makeInert();
    undefineModel(*tolva, nullptr);
  }

  Resource *aggregate(const zv_resource_handle_t &handle, const char *name) {
    auto *made = new Resource(tolva->modelHost(), nullptr, nullptr, &handle, 0, tolva->getClsInfo(APP_ID), RESOURCE,
                              nullptr, false, ORDEREDPOLICY, nullptr, nullptr);
    made->setName(name);
    made->setType(WQT_TYPE_FLOATING);
    return made;
  }
  // A selection callback of `container`, as its registration made it (its first call over).
  template <typename Callback>
  EventCallback &callbackOf(ResBase *container) {
    const ConditionBundlePtr bundle = ConditionBundle::make();
    setCountOf(*bundle, 0, 1);
    callbacks.push_back(std::make_shared<Callback>(container, bundle, nullptr));
    return *callbacks.back();
  }
  static void deliver(EventCallback &callback, const zv_resource_handle_t &handle, mc_event_flags_t flags,
                      std::vector<WqtAttr> attrs) {
    WqtEvent event;
    event.flags = flags;
    event.handle = handle;
    event.attrs = std::move(attrs);
    RMACEventResponseV1 response;
    response.setEvent(std::move(event));
    callback.handleCallback(&response);
  }
  // The fixed resource "c" on node1 found by `container`'s selection.
  Resource *select(EventCallback &opState) {
    deliver(opState, constituent, MC_EVENT_IMMED_EVAL,
            {attr("Name", WqtValue::of_text("c")), attr("ResourceType", WqtValue::of_uint32(WQT_TYPE_FIXED)),
             attr("NodeIDs", WqtValue::of_uint64_array({NODE1})),
             attr("OpState", WqtValue::of_uint32(WQT_OPSTATE_ONLINE))});
    return static_cast<Resource *>(tolva->findRsrcByRH(LISTMGDRSRC, &constituent));
  }

  zv_resource_handle_t nodeHandle{}, first{}, second{}, constituent{};
  Node *node = nullptr;
  Resource *aggregateA = nullptr, *aggregateB = nullptr;
  std::vector<std::shared_ptr<EventCallback>> callbacks;
};

// An equivalency's member reported with its aggregate in a plain configuration event.
TEST_F(SelectionReports, AMembersChangesOfAggregateAndNameAreReported) {
  auto *equivalency = new Equivalency(tolva->modelHost(), nullptr, "apps", "VEK.App", "Name like \"%\"", ANY, 1,
                                      nullptr, nullptr);
  Resource *member = select(callbackOf<SlctOpStateCbk>(equivalency));
  ASSERT_NE(member, nullptr);
  ASSERT_EQ(equivalency->findMbrByRH(&constituent), member);
  EXPECT_EQ(member->getResState(), WQT_OPSTATE_ONLINE);
  EXPECT_EQ(member->getNode(), node);
  EventCallback &config = callbackOf<SlctConfigChgCbk>(equivalency);
  zv_resource_handle_t unknown = first;
  unknown.id[0] ^= 0xff;
  const struct {
    const char *name;
    std::vector<WqtAttr> attrs;
    Resource *aggregate;
  } steps[] = {
      {"joins A", {handleAttr("AggregateResource", first)}, aggregateA},
      {"names an aggregate not in the model", {handleAttr("AggregateResource", unknown)}, aggregateA},
      {"moves to B", {handleAttr("AggregateResource", second)}, aggregateB},
      {"names its present aggregate", {handleAttr("AggregateResource", second)}, aggregateB},
      {"leaves B", {}, nullptr},
  };
  for (const auto &step : steps) {
    SCOPED_TRACE(step.name);
    deliver(config, constituent, 0, step.attrs);
    EXPECT_EQ(member->getAggregate(), step.aggregate);
    for (Resource *aggregate : {aggregateA, aggregateB})
      EXPECT_EQ(aggregate->findMbrByRH(&constituent) != nullptr, aggregate == step.aggregate);
  }
  // A name is changed once the engine knows the member; the present name changes nothing.
  member->inUse(true);
  deliver(config, constituent, 0, {attr("Name", WqtValue::of_text("c"))});
  EXPECT_EQ(member->getModified(), 0u);
  deliver(config, constituent, 0, {attr("Name", WqtValue::of_text("c2"))});
  EXPECT_EQ(nameOf(*member), "c2");
  // A configuration event never removes a member.
  deliver(config, constituent, MC_EVENT_UNASSIGN_UNDEF, {});
  EXPECT_EQ(equivalency->findMbrByRH(&constituent), member);
  member->inUse(false);  // the engine lets it go
}

// A constituent that is undefined or no longer selected leaves its aggregate.
TEST_F(SelectionReports, AConstituentThatLeavesTheSelectionLeavesItsAggregate) {
  for (const mc_event_flags_t flags : {MC_EVENT_UNASSIGN_UNDEF, MC_EVENT_UNASSIGN}) {
    SCOPED_TRACE(flags);
    EventCallback &opState = callbackOf<SlctOpStateCbk>(aggregateA);
    Resource *member = select(opState);
    ASSERT_NE(member, nullptr);
    ASSERT_EQ(member->getAggregate(), aggregateA);
    ASSERT_EQ(aggregateA->findMbrByRH(&constituent), member);
    deliver(opState, constituent, flags, {});
    EXPECT_EQ(member->getAggregate(), nullptr);
    EXPECT_EQ(aggregateA->findMbrByRH(&constituent), nullptr);
  }
}

// An aggregate whose undefinition comes before its constituents' lets them go: none names
// it once it is gone.
TEST_F(SelectionReports, AnUndefinedAggregateLetsItsConstituentsGo) {
  Resource *member = select(callbackOf<SlctOpStateCbk>(aggregateA));
  ASSERT_NE(member, nullptr);
  ASSERT_EQ(member->getAggregate(), aggregateA);
  const ConditionBundlePtr bundle = ConditionBundle::make();
  callbacks.push_back(std::make_shared<RsrcOpStateCbk>(aggregateA, bundle, nullptr));
  deliver(*callbacks.back(), first, MC_EVENT_UNASSIGN_UNDEF, {});
  EXPECT_EQ(tolva->findRsrcByRH(LISTMGDRSRC, &first), nullptr);
  EXPECT_EQ(member->getAggregate(), nullptr);
}

// The nodes of a node selection are allowed nodes of the groups that use it (each once),
// renamed through the node, and leave through it.
TEST_F(SelectionReports, ANodeSelectionAllowsItsNodesInTheGroupsThatUseIt) {
  auto *nodes = new Equivalency(tolva->modelHost(), nullptr, "nodes", "VEK.PeerNode", "Name like \"node%\"", ANY, 1,
                                nullptr, nullptr);
  const zv_resource_handle_t none{};
  auto *group = new RG(tolva->modelHost(), nullptr, &none, "g", 0, 0, WQT_OPSTATE_OFFLINE, nullptr, nodes, nullptr,
                       nullptr);
  EventCallback &opState = callbackOf<SlctOpStateCbk>(nodes);
  for (int twice = 0; twice < 2; ++twice)
    deliver(opState, nodeHandle, MC_EVENT_IMMED_EVAL, {attr("Name", WqtValue::of_text("node1"))});
  EXPECT_EQ(nodes->findMbrByRH(&nodeHandle), node);
  std::unique_ptr<ResList> allowed(group->getAllowedNodes());
  ASSERT_NE(allowed, nullptr);
  EXPECT_EQ(std::count(allowed->begin(), allowed->end(), static_cast<ResBase *>(node)), 1);

  node->inUse(true);
  deliver(callbackOf<SlctConfigChgCbk>(nodes), nodeHandle, 0, {attr("Name", WqtValue::of_text("node1b"))});
  EXPECT_EQ(nameOf(*node), "node1b");
  deliver(opState, nodeHandle, MC_EVENT_UNASSIGN, {});
  EXPECT_EQ(nodes->findMbrByRH(&nodeHandle), nullptr);
  node->inUse(false);
}

}  // namespace
}  // namespace cluster_unit
