#pragma once
// The daemon's side of the scenarios that watch real resources, in the test process: a
// central object of state only, the daemon's session on node1 over dorvd's WQT transport,
// the class definitions and the nodes read by the daemon's own start-up steps through a
// recording cluster host, and the engine queue served by a recording bridge. The cluster
// runs VEK.Ninveld on its three nodes.
#include <memory>
#include <set>
#include <string>

#include "daemon/cluster/ClusterStartup.h"
#include "daemon/cluster/EventRegistrar.h"
#include "daemon/cluster/VerificationCount.h"
#include "daemon/core/TOLVA.h"
#include "daemon/core/testing/ModelTeardown.h"
#include "daemon/core/testing/RecordingClusterHost.h"
#include "daemon/engineq/testing/FakeBridge.h"
#include "daemon/cluster/ClassInfoWqt.h"
#include "daemon/model/Node.h"
#include "daemon/model/Resource.h"
#include "daemon/support/DaemonGlobals.h"
#include "platform/wqt/WqtHubTransport.h"
#include "tests/cluster/NinvelRequests.h"
#include "tests/cluster/OmbreldScenario.h"
#include "tests/cluster/WqtTestResponses.h"

namespace watch_test {

class WatchingDaemon {
 public:
  WatchingDaemon() {
    session->startDispatchThread();
    gpRMACSession = session.get();
    gpTOLVA = tolva.get();
    startup.initClassInfo(nullptr);
    startup.initNodes();
    testClass = tolva->findClassByName(vek_ninvel::TEST_CLASS_NAME);
    if (testClass != nullptr) tolva->getRsrcClsAttr(testClass->getClassId(), testClass, true);
  }
  ~WatchingDaemon() {
    // Every registration ends, answered, before the session goes.
    settle();
    undefineModel(*tolva, tolva->getDefaultEqu());
    EXPECT_TRUE(cluster_test::eventually([&] { return tolva->registrar().pendingCancellations() == 0; },
                                         std::chrono::seconds(20)));
    session.reset();
    gpRMACSession = nullptr;
    startup.releaseEventCallbacks();
    for (ResBase *node : tolva->snapshot(LISTNODE)) node->deleteSelf();
    deleteClassInfos(*tolva);
    if (cu_error_t *error = tolva->getError()) cu_rel_error_1(error);
    gpTOLVA = nullptr;
  }

  uint64_t nodeId(const std::string &node) { return ninvel_test::nodeIdOf(*session, node); }
  // Returns once the events dorvd sent so far were handled: the answer of a query comes
  // after them on the session. (A selection's call returns after the first event of each
  // kind; the others follow.)
  void settle() { nodeId("node1"); }
  Node *node(const std::string &name) { return static_cast<Node *>(tolva->findRsrcByName(LISTNODE, name.c_str())); }
  Resource *resource(const zv_resource_handle_t &handle) {
    return static_cast<Resource *>(tolva->findRsrcByRH(LISTMGDRSRC, &handle));
  }
  // A VEK.Test resource defined through node2 (fixed on `nodes`' one node, floating on
  // several); its handle, once the platform reports it.
  zv_resource_handle_t define(const std::string &name, const std::vector<uint64_t> &nodes, bool floating = false) {
    ninvel_test::RMRequest request = ninvel_test::defineTest(name.c_str());
    if (floating) ninvel_test::addU32(request, vek_ninvel::TA_RESOURCE_TYPE, 1);
    ninvel_test::addNodeIds(request, nodes);
    ninvel_test::RMAnswer answer = cluster.only("node2", request);
    EXPECT_EQ(answer.errorId(), 0) << cu_get_errmsg_1(answer.error.get());
    const std::string select = "Name == \"" + name + "\"";
    EXPECT_TRUE(wqt_test::waitReported(*session, vek_ninvel::TEST_CLASS_NAME, select.c_str()));
    return answer.handle;
  }
  int order(ninvel_test::RMRequestKind kind, const zv_resource_handle_t &handle, const std::string &node = "node1") {
    return cluster.only(node, ninvel_test::onHandle(kind, handle)).errorId();
  }
  // The resource of the handle as the verification would register it (a managed resource
  // of a group with the handle of its managed-resource row).
  Resource *registered(const zv_resource_handle_t &handle, const zv_resource_handle_t *managed = nullptr) {
    Resource *made = nullptr;
    bool gone = false;
    tolva->regRsrcEvnt("g", managed, &handle, 1, ANYPOLICY, testClass, nullptr, made, gone);
    return made;
  }

  ninvel_test::NinvelCluster cluster;
  std::unique_ptr<RMACSessionV1> session = std::make_unique<RMACSessionV1>(std::make_unique<dorv_wqt::WqtHubTransport>(
      dorv_hub::HubClient::connectAsClient(cluster.socketPath(), "node1", "ombrel-watch")));
  std::unique_ptr<TOLVA> tolva = std::make_unique<TOLVA>();
  RecordingClusterHost host{*tolva};
  VerificationCount verification{host};
  ClusterStartup startup{host, verification};
  ServedQueue engine;
  ClassInfo *testClass = nullptr;
};

}  // namespace watch_test
