// The daemon watches real VEK.Test resources of VEK.Ninveld on a three-node cluster
// through its event registrations: a fixed resource by its handle, a floating resource's
// constituents and an equivalency's members by selection, the nodes by a node selection,
// members by handle list; and an object that goes while its events arrive.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <list>
#include <set>
#include <thread>

#include "agent/AggregateWatch.h"
#include "daemon/model/Equivalency.h"
#include "daemon/model/RG.h"
#include "daemon/model/ResWork.h"
#include "tests/cluster/WatchingDaemon.h"

namespace {

using cluster_test::eventually;
using ninvel_test::RMRequestKind;
using watch_test::WatchingDaemon;

constexpr auto BOUND = std::chrono::seconds(20);

// A handle standing for the VEK.ManagedResource row of a group's resource.
zv_resource_handle_t managedRowOf(const zv_resource_handle_t &handle) {
  zv_resource_handle_t row = handle;
  row.id[3] ^= 0x5a5a;
  return row;
}

// A fixed resource: its four registrations in order, bound to its node; its states from
// the framework reach the model and, once the engine knows it, the engine; its
// undefinition reaches the model once.
TEST(WatchedResources, AFixedResourceIsWatchedOnItsNode) {
  WatchingDaemon d;
  ASSERT_NE(d.testClass, nullptr);
  ASSERT_TRUE(d.testClass->getHasMoveState()) << "dorvd reports VEK.Test's move support";
  const zv_resource_handle_t handle = d.define("pinned", {d.nodeId("node3")});
  Resource *resource = d.registered(handle);
  ASSERT_NE(resource, nullptr);
  EXPECT_EQ(resource->regEvntKinds(),
            (std::vector<RegEvent_t>{OPSTATE_EVENT, MOVESTATE_EVENT, CONFIGCHG_EVENT, RBOQ_EVENT}));
  EXPECT_EQ(resource->getNode(), d.node("node3"));
  EXPECT_TRUE(resource->getHasInfo());
  EXPECT_EQ(resource->getResState(), WQT_OPSTATE_OFFLINE);
  EXPECT_EQ(d.tolva->verification().count(), 0u);

  ASSERT_EQ(d.order(RMRequestKind::Online, handle), 0);
  EXPECT_TRUE(eventually([&] { return resource->getResState() == WQT_OPSTATE_ONLINE; }, BOUND));
  // Once the engine knows the resource and its node, an observed change reaches the engine
  // as the resource's state report.
  resource->inUse(true);
  d.node("node3")->inUse(true);
  ASSERT_EQ(d.order(RMRequestKind::Offline, handle, "node2"), 0);
  EXPECT_TRUE(eventually([&] { return resource->getResState() == WQT_OPSTATE_OFFLINE; }, BOUND));
  EXPECT_TRUE(eventually(
      [&] {
        const std::vector<void *> reported = d.engine.objectsOf(REPORT_STATE);
        return std::find(reported.begin(), reported.end(), resource) != reported.end();
      },
      BOUND));

  ASSERT_EQ(d.order(RMRequestKind::UndefineResources, handle), 0);
  EXPECT_TRUE(eventually([&] { return d.resource(handle) == nullptr; }, BOUND));
  // The engine lets the resource and its node go.
  resource->inUse(false);
  d.node("node3")->inUse(false);
}

// A floating resource's constituents, one on each of its nodes, come in by selection as
// members of the aggregate, and their states reach it.
TEST(WatchedResources, AFloatingResourcesConstituentsComeInBySelection) {
  WatchingDaemon d;
  const std::vector<uint64_t> nodes = {d.nodeId("node1"), d.nodeId("node2"), d.nodeId("node3")};
  const zv_resource_handle_t handle = d.define("moving", nodes, true);
  const zv_resource_handle_t row = managedRowOf(handle);
  Resource *aggregate = d.registered(handle, &row);
  ASSERT_NE(aggregate, nullptr);
  EXPECT_EQ(aggregate->getType(), WQT_TYPE_FLOATING);
  const std::string select = "AggregateResource == " + vek_agent::quotedHandle(handle);
  EXPECT_TRUE(wqt_test::waitReported(*d.session, vek_ninvel::TEST_CLASS_NAME, select.c_str(), 3));
  d.tolva->regRsrcListBySlct(select.c_str(), vek_ninvel::TEST_CLASS_NAME, aggregate, false);
  std::unique_ptr<ResList> constituents(aggregate->getPtr(MBRS, false, false));
  ASSERT_NE(constituents, nullptr);
  ASSERT_EQ(constituents->size(), 3u);
  EXPECT_TRUE(aggregate->isValid());
  std::set<Node *> on;
  for (ResBase *member : *constituents) {
    auto *constituent = static_cast<Resource *>(member);
    EXPECT_EQ(constituent->getAggregate(), aggregate);
    EXPECT_EQ(constituent->getType(), WQT_TYPE_FIXED);
    on.insert(constituent->getNode());
  }
  EXPECT_EQ(on, (std::set<Node *>{d.node("node1"), d.node("node2"), d.node("node3")}));

  auto *first = static_cast<Resource *>(constituents->front());
  const zv_resource_handle_t firstHandle = *first->getRsrcHndl();
  ASSERT_EQ(d.order(RMRequestKind::Online, firstHandle, "node3"), 0);
  EXPECT_TRUE(eventually([&] { return first->getResState() == WQT_OPSTATE_ONLINE; }, BOUND));

  // The aggregate's undefinition lets its constituents go.
  ASSERT_EQ(d.order(RMRequestKind::UndefineResources, handle), 0);
  EXPECT_TRUE(eventually([&] { return d.resource(handle) == nullptr; }, BOUND));
  Resource *left = d.resource(firstHandle);
  EXPECT_TRUE(left == nullptr || left->getAggregate() == nullptr);
}

// An equivalency's select string: the members are made; a new matching resource joins, an
// undefined one leaves, one renamed out of the selection leaves; a managed resource of the
// class becomes an invalid member.
TEST(WatchedResources, AnEquivalencysSelectionFollowsItsMatches) {
  WatchingDaemon d;
  const uint64_t node1 = d.nodeId("node1");
  const zv_resource_handle_t web1 = d.define("web1", {node1}), web2 = d.define("web2", {node1});
  const zv_resource_handle_t webManaged = d.define("webmanaged", {node1});
  const zv_resource_handle_t row = managedRowOf(webManaged);
  Resource *managed = d.registered(webManaged, &row);
  ASSERT_NE(managed, nullptr);
  auto *equivalency = new Equivalency(d.tolva->modelHost(), nullptr, "webs", vek_ninvel::TEST_CLASS_NAME,
                                      "Name =~ \"^web\"", ANY, 1, nullptr, nullptr);
  d.tolva->regRsrcListBySlct("Name =~ \"^web\"", vek_ninvel::TEST_CLASS_NAME, equivalency, false);
  EXPECT_NE(equivalency->findMbrByRH(&web1), nullptr);
  EXPECT_NE(equivalency->findMbrByRH(&web2), nullptr);
  EXPECT_EQ(equivalency->findMbrByRH(managed->getRsrcHndl()), nullptr);
  EXPECT_EQ(equivalency->findInvalidMbrByRH(managed->getRsrcHndl()), managed);

  const zv_resource_handle_t web3 = d.define("web3", {node1});
  EXPECT_TRUE(eventually([&] { return equivalency->findMbrByRH(&web3) != nullptr; }, BOUND));
  ASSERT_EQ(d.order(RMRequestKind::UndefineResources, web1), 0);
  EXPECT_TRUE(eventually([&] { return equivalency->findMbrByRH(&web1) == nullptr; }, BOUND));
  ninvel_test::RMRequest rename = ninvel_test::onHandle(RMRequestKind::SetAttributeValues, web2);
  zv_value_t name{};
  name.text = const_cast<char *>("db2");
  rename.values.add(vek_ninvel::TA_NAME, ZV_CHAR_PTR, name);
  ASSERT_EQ(d.cluster.only("node3", rename).errorId(), 0);
  EXPECT_TRUE(eventually([&] { return equivalency->findMbrByRH(&web2) == nullptr; }, BOUND));
  EXPECT_NE(equivalency->findMbrByRH(&web3), nullptr);
}

// A node selection: the nodes are allowed nodes of the groups that use the equivalency.
TEST(WatchedResources, ANodeSelectionAllowsItsNodesInItsGroups) {
  WatchingDaemon d;
  auto *nodes = new Equivalency(d.tolva->modelHost(), nullptr, "twoNodes", "VEK.PeerNode",
                                "Name =~ \"^node[13]$\"", ANY, 1, nullptr, nullptr);
  const zv_resource_handle_t none{};
  auto *group = new RG(d.tolva->modelHost(), nullptr, &none, "g", 0, 0, WQT_OPSTATE_OFFLINE, nullptr, nodes, nullptr,
                       nullptr);
  d.tolva->regRsrcListBySlct("Name =~ \"^node[13]$\"", "VEK.PeerNode", nodes, false);
  std::unique_ptr<ResList> allowed(group->getAllowedNodes());
  ASSERT_NE(allowed, nullptr);
  EXPECT_EQ(std::set<ResBase *>(allowed->begin(), allowed->end()),
            (std::set<ResBase *>{d.node("node1"), d.node("node3")}));
  EXPECT_EQ(allowed->size(), 2u);
}

// A handle list with an existing member, a member being registered again and new members:
// the existing one first, the one in LISTINVALID passed over, then the new ones in order.
TEST(WatchedResources, AHandleListRegistersItsNewMembers) {
  WatchingDaemon d;
  const uint64_t node2 = d.nodeId("node2");
  std::vector<zv_resource_handle_t> handles = {d.define("m1", {node2}), d.define("old", {node2}),
                                               d.define("again", {node2}), d.define("m2", {node2})};
  Resource *existing = d.registered(handles[1]);
  ASSERT_NE(existing, nullptr);
  auto *retry = new Resource(d.tolva->modelHost(), nullptr, nullptr, &handles[2], 0, d.testClass, RESOURCE, nullptr,
                             true, ORDEREDPOLICY, nullptr, nullptr);
  d.tolva->enqueue(LISTINVALID, retry);
  zv_array_t *members = cu_new_array_1(static_cast<uint32_t>(handles.size()));
  for (size_t i = 0; i < handles.size(); ++i) members->elements[i].handle = &handles[i];
  std::list<void *> list;
  std::list<void *> *result = &list;
  d.tolva->regRsrcListByRH(members, result, EQUMBR, false, false);
  std::free(members);
  EXPECT_EQ(std::vector<void *>(list.begin(), list.end()),
            (std::vector<void *>{existing, d.resource(handles[0]), d.resource(handles[3])}));
  for (size_t i : {0, 3}) {
    ASSERT_NE(d.resource(handles[i]), nullptr);
    EXPECT_EQ(d.resource(handles[i])->regEvntKinds(),
              (std::vector<RegEvent_t>{OPSTATE_EVENT, CONFIGCHG_EVENT, RBOQ_EVENT, MOVESTATE_EVENT}))
        << "the move states are taken in a pass of their own";
    EXPECT_EQ(d.resource(handles[i])->getNode(), d.node("node2"));
  }
  EXPECT_EQ(d.resource(handles[2]), nullptr);
  d.tolva->directory().removeThis(LISTINVALID, retry);
  retry->deleteSelf();
}

// An object released while its events arrive: its callbacks stop reaching it at once, and
// its cancellations are answered (the callbacks go after that) while the events go on.
TEST(WatchedResources, AnObjectReleasedWhileItsEventsArriveIsReachedNoMore) {
  WatchingDaemon d;
  const zv_resource_handle_t handle = d.define("busy", {d.nodeId("node1")});
  Resource *resource = d.registered(handle);
  ASSERT_NE(resource, nullptr);
  std::atomic<bool> stop{false};
  std::atomic<int> orders{0};
  std::thread toggler([&] {
    for (int i = 0; !stop; ++i) {
      d.order(i % 2 == 0 ? RMRequestKind::Online : RMRequestKind::Offline, handle);
      ++orders;
    }
  });
  EXPECT_TRUE(eventually([&] { return orders >= 4; }, BOUND));
  resource->deleteSelf();
  EXPECT_TRUE(eventually([&] { return d.tolva->registrar().pendingCancellations() == 0; }, BOUND));
  const int after = orders;
  EXPECT_TRUE(eventually([&] { return orders >= after + 4; }, BOUND)) << "the events go on, reaching nothing";
  stop = true;
  toggler.join();
}

}  // namespace
