#pragma once
// The fixture of the cluster-reading tests: a fake WQT server with the platform's node and
// peer-domain classes, the daemon's own classes and two member classes, a session over it
// with its dispatch thread as the daemon's session, a central object of state only, and a
// virtual process clock, so that the waits of the start-up run in virtual time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "daemon/cluster/ClusterStartup.h"
#include "daemon/cluster/VerificationCount.h"
#include "daemon/cluster/ClassInfoWqt.h"
#include "daemon/cluster/internal/ConditionBundle.h"
#include "daemon/core/TOLVA.h"
#include "daemon/core/testing/ModelTeardown.h"
#include "daemon/core/testing/RecordingClusterHost.h"
#include "daemon/model/Equivalency.h"
#include "daemon/model/Node.h"
#include "daemon/model/ResTime.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/TOLVAError.h"
#include "platform/base/VirtualClock.h"
#include "platform/wqt/RMACSessionV1.h"
#include "platform/wqt/testing/FakeWqtServer.h"

namespace cluster_unit {

using dorv_wqt::FakeClass;
using dorv_wqt::FakeWqtServer;
using dorv_wqt::WqtAttr;
using dorv_wqt::WqtValue;

inline constexpr wqt_resource_class_id_t NODE_ID = 1, DOMAIN_ID = 2, RG_ID = 0x10, MGDRSRC_ID = 0x11,
                                         MGDREL_ID = 0x13, EQU_ID = 0x14, CONTROL_ID = 0x15, APP_ID = 0x20,
                                         BARE_ID = 0x21, DEPENDS_ID = 0x22, SENSOR_ID = 0x23,
                                         MOVER_ID = 0x24;

inline WqtAttr attr(const std::string &name, WqtValue value) { return {name, -1, std::move(value)}; }

// Runs `call` and returns the message of the TOLVAError it raised ("" when none).
inline std::string raised(const std::function<void()> &call) {
  try {
    call();
  } catch (const TOLVAError &error) {
    return error.what();
  }
  return "";
}

// A bundle's count, and its setting, under the bundle's mutex as the asker has them.
inline int32_t countOf(ConditionBundle &bundle, int slot) {
  dorv_base::MutexLock lock(bundle.aMutex);
  return bundle.count(slot);
}
inline void setCountOf(ConditionBundle &bundle, int slot, int32_t count) {
  dorv_base::MutexLock lock(bundle.aMutex);
  bundle.setCount(slot, count);
}

class ClusterFixture : public ::testing::Test {
 protected:
  ClusterFixture() {
    dorv_base::setProcessClock(&clock);
    addClasses();
  }
  ~ClusterFixture() override {
    session.reset();
    gpRMACSession = nullptr;
    // The default node list lets its nodes go first.
    startup.releaseEventCallbacks();
    tolva->startup().releaseEventCallbacks();
    for (ResBase *node : tolva->snapshot(LISTNODE)) node->deleteSelf();
    for (wqt_resource_class_id_t id :
         {NODE_ID, DOMAIN_ID, RG_ID, MGDRSRC_ID, MGDREL_ID, EQU_ID, CONTROL_ID, APP_ID, BARE_ID, DEPENDS_ID, SENSOR_ID,
          MOVER_ID})
      delete tolva->getClsInfo(id);
    if (cu_error_t *error = tolva->getError()) cu_rel_error_1(error);
    gpTOLVA = nullptr;
    dorv_base::setProcessClock(nullptr);
  }

  // The session, with the central object as the daemon's (after the test added what the
  // server holds).
  void start(const char *clusterName = "alpha") {
    std::snprintf(gMyClusterName, sizeof gMyClusterName, "%s", clusterName);
    session = std::make_unique<RMACSessionV1>(server.connect());
    session->startDispatchThread();
    gpRMACSession = session.get();
    gpTOLVA = tolva.get();
  }

  zv_resource_handle_t addNode(uint32_t number, uint32_t opState = WQT_OPSTATE_ONLINE) {
    const std::string name = "node" + std::to_string(number);
    return server.addResource("VEK.PeerNode", name,
                              {attr("Name", WqtValue::of_text(name)), attr("NodeList", WqtValue::of_uint32_array({number})),
                               attr("NodeIDs", WqtValue::of_uint64_array({0x1000 + number})),
                               attr("OpState", WqtValue::of_uint32(opState)),
                               attr("DORVVersion", WqtValue::of_text("1.2.0.7")),
                               attr("ClassVersions", WqtValue::of_text_array({}))});
  }
  zv_resource_handle_t addDomain(const std::string &name, uint32_t quorumState) {
    return server.addResource("VEK.PeerDomain", "node1",
                              {attr("Name", WqtValue::of_text(name)),
                               attr("OpQuorumState", WqtValue::of_uint32(quorumState))});
  }
  // Reads the class definitions as the start-up does.
  void readClasses() { startup.initClassInfo(nullptr); }
  // A model over the server's cluster: the session started, the classes read and the
  // default node equivalency made; at its end every object is undefined and the
  // cancellations are answered.
  void startModel() {
    start();
    readClasses();
    tolva->setTOLVAclass(LISTNODE, NODE_ID);
    zv_resource_handle_t own{};
    cu_make_rsrc_hndl_1(EQU_ID, 0, 0, 9000, &own);
    tolva->createEquObj(&own, "defaultNodeList", "VEK.PeerNode", nullptr, ANY, 1, nullptr, nullptr, nullptr, defaults,
                        false);
    defaults->setTOLVAObj(true);
    tolva->setDefaultEqu(defaults);
  }
  void endModel() {
    undefineModel(*tolva, defaults);
    tolva->setDefaultEqu(nullptr);
    defaults->deleteSelf();
    server.holdAnswers(false);
    server.releaseHeld();
    EXPECT_TRUE(eventually([&] { return tolva->registrar().pendingCancellations() == 0; }));
  }

  // Waits (bounded, real time) until `holds` is true on the dispatch thread's results.
  static bool eventually(const std::function<bool()> &holds) {
    for (int i = 0; i < 2000; ++i) {
      if (holds()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return holds();
  }
  // Runs `asker` on a thread of its own until `ready` holds (when given) and it waits on the
  // virtual clock, then moves the clock past `seconds`; returns once the asker has ended.
  void timeOut(const std::function<void()> &asker, int seconds, const std::function<bool()> &ready = {}) {
    std::thread thread(asker);
    if (ready) {
      EXPECT_TRUE(eventually(ready));
    }
    EXPECT_TRUE(clock.waitForWaiters(1, std::chrono::seconds(20)));
    clock.advance(std::chrono::seconds(seconds + 1));
    thread.join();
  }

  dorv_base::VirtualClock clock;
  FakeWqtServer server;
  std::unique_ptr<RMACSessionV1> session;
  // A central object of state only, and the cluster reading over the recording host.
  std::unique_ptr<TOLVA> tolva = std::make_unique<TOLVA>();
  Equivalency *defaults = nullptr;  // the default node equivalency of startModel
  RecordingClusterHost host{*tolva};
  VerificationCount verification{host};
  ClusterStartup startup{host, verification};

 private:
  void addClass(const char *name, wqt_resource_class_id_t id, mc_rsrc_class_props_t properties,
                std::vector<dorv_wqt::WqtAttrSchema> attrs, std::set<std::string> dynamic,
                std::vector<WqtAttr> classAttrs = {}) {
    FakeClass cls;
    cls.schema = {name, std::move(attrs)};
    cls.id = id;
    cls.properties = properties;
    cls.dynamicAttrs = std::move(dynamic);
    cls.classAttrs = std::move(classAttrs);
    server.addClass(std::move(cls));
  }
  void addClasses() {
    addClass("VEK.PeerNode", NODE_ID, 0,
             {{"Name", ZV_CHAR_PTR, {}},
              {"NodeList", ZV_UINT32_ARRAY, {}},
              {"NodeIDs", ZV_UINT64_ARRAY, {}},
              {"OpState", ZV_UINT32, {}},
              {"DORVVersion", ZV_CHAR_PTR, {}},
              {"ClassVersions", ZV_CHAR_PTR_ARRAY, {}}},
             {"OpState"}, {attr("QuorumType", WqtValue::of_uint32(QUARN_MODE))});
    addClass("VEK.PeerDomain", DOMAIN_ID, 0, {{"Name", ZV_CHAR_PTR, {}}, {"OpQuorumState", ZV_UINT32, {}}},
             {"OpQuorumState"});
    for (auto [name, id] : {std::pair{"VEK.ResourceGroup", RG_ID}, std::pair{"VEK.ManagedResource", MGDRSRC_ID},
                            std::pair{"VEK.ManagedRelationship", MGDREL_ID}, std::pair{"VEK.Equivalency", EQU_ID},
                            std::pair{"VEK.TOLVAControl", CONTROL_ID}})
      addClass(name, id, MC_RSRC_CLASS_HAS_CTRL_INTERFACE, {{"Name", ZV_CHAR_PTR, {}}}, {});
    addClass("VEK.App", APP_ID, MC_RSRC_CLASS_HAS_CTRL_INTERFACE,
             {{"Name", ZV_CHAR_PTR, {}},
              {"ResourceType", ZV_UINT32, {}},
              {"NodeIDs", ZV_UINT64_ARRAY, {}},
              {"OpState", ZV_UINT32, {}},
              {"OpQuorumState", ZV_UINT32, {}}},
             {"OpState", "OpQuorumState"}, {attr("ResourceType", WqtValue::of_uint32(1))});
    addClass("VEK.Bare", BARE_ID, 0, {{"Name", ZV_CHAR_PTR, {}}, {"AggregateResource", ZV_UINT32, {}}}, {});
    addClass("VEK.Sensor", SENSOR_ID, 0, {{"Name", ZV_CHAR_PTR, {}}, {"OpState", ZV_UINT32, {}}}, {"OpState"});
    addClass("VEK.Mover", MOVER_ID, MC_RSRC_CLASS_HAS_CTRL_INTERFACE | MC_RSRC_CLASS_SUPPORTS_MOVE,
             {{"Name", ZV_CHAR_PTR, {}},
              {"ResourceType", ZV_UINT32, {}},
              {"OpState", ZV_UINT32, {}},
              {"MoveState", ZV_SD_PTR, {{"State", ZV_UINT32}, {"Nodes", ZV_UINT64_ARRAY}}},
              {"OpQuorumState", ZV_UINT32, {}}},
             {"OpState", "MoveState", "OpQuorumState"});
    addClass("VEK.Depends", DEPENDS_ID, MC_RSRC_CLASS_HAS_CTRL_INTERFACE,
             {{"Name", ZV_CHAR_PTR, {}}, {"OpState", ZV_UINT32, {}}}, {"OpState"},
             {attr("DependsOn", WqtValue::of_uint32(1))});
  }
};

}  // namespace cluster_unit
