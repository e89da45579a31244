/*
 * Lets a test call the control class's entry points against a registry on disk and read back the
 * answers and notifications. The ControlClass constructor points the daemon's globals at the
 * fixture's own objects, takes the central object through configuration to a master with both
 * quorums, adds three nodes and then asks it for the control point. Each helper wraps one call in
 * a fresh response, runs it on the control point and returns what the reply collector gathered.
 * The destructor clears the globals before the objects behind them go.
 */
#pragma once
// The control class over a real registry on a lone master: the daemon's control point, its
// control class's control point, three nodes, the notifications the control point sends,
// and requests run against it.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "daemon/core/TOLVA.h"
#include "daemon/core/internal/OmbrelRmcp.h"
#include "daemon/core/internal/TOLVAControlRccp.h"
#include "daemon/model/Node.h"
#include "daemon/peer/PeerVersions.h"
#include "daemon/peer/QuorumTypes.h"
#include "daemon/peer/UpdCtl.h"
#include "daemon/peer/testing/LoneMaster.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/OmbrelClassDefs.h"
#include "platform/registry/store/testing/RegistryFixture.h"
#include "platform/rmf/RMErrors.h"
#include "platform/rmf/RMNotification.h"

namespace control_test {

using namespace dorv_rmf2v;

// The notifications the control point sends, by kind.
struct Notifications : RMNotificationSink {
  // Takes the same lock as count, so a notification from another thread can't grow the vector
  // while it is being walked.
  void notify(const RMNotification &n) override {
    std::lock_guard<std::mutex> guard(lock);
    seen.push_back({n.kind, n.values});
  }
  size_t count(RMNotificationKind kind) {
    std::lock_guard<std::mutex> guard(lock);
    size_t n = 0;
    for (const auto &entry : seen) n += entry.first == kind;
    return n;
  }
  std::mutex lock;
  std::vector<std::pair<RMNotificationKind, RMAttrList>> seen;
};

// Only the serial varies, so nodeHandle(9) is well formed but matches none of the fixture's nodes,
// which have serials 1 to 3.
inline zv_resource_handle_t nodeHandle(uint32_t serial) { return zv_resource_handle_t{0x4001, 2, {0, serial, 0, 0}}; }

// The daemon's control point on node 1 of cluster "alpha", its registry in `file`.
struct NodeRmcp : OmbrelRmcp {
  explicit NodeRmcp(const std::string &file) : OmbrelRmcp("VEK.Ombrel", 0) {
    RMNodeInfo info;
    // Agrees with the fixture's first Node, whose id is 0x1000 + 1.
    info.nodeId = 0x1001;
    info.nodeNumber = 1;
    info.clusterName = "alpha";
    info.registryFile = file;
    setNodeInfo(info);
  }
};

class ControlClass : public ::testing::Test {
 protected:
  // The members declared below are already built when this body runs, so their addresses can go
  // into the globals.
  ControlClass() {
    rmcp.setNotificationSink(&notifications);
    pRmcp = &rmcp;
    gpTOLVA = &central;
    gpRMVerUpd = &updater;
    gpUpdCtl = &controller;
    gActiveTOLVA_VN = TOLVA_INSTALLED_VN;
    central.role().startConfiguration();
    central.role().setMaster(true);
    central.role().enterConfig();
    central.role().setEngineReady(true);
    central.role().setConfigQuorum(true);
    central.role().setOpQuorumState(HAS_QUORUM);
    // nodes[n - 1] is node n: nodes[1] has nodeHandle(2) and id 0x1002.
    for (uint32_t n = 1; n <= 3; ++n) {
      const zv_resource_handle_t handle = nodeHandle(n);
      nodes.push_back(std::make_unique<Node>(central.modelHost(), ("node" + std::to_string(n)).c_str(), n, 0x1000 + n,
                                             &handle, nullptr));
    }
    control = central.initTOLVAControlRccp();
  }
  // Runs before any member is destroyed. The active version is set back too, because tests change
  // it.
  ~ControlClass() override {
    rmcp.setNotificationSink(nullptr);
    gpUpdCtl = nullptr;
    gpRMVerUpd = nullptr;
    gpTOLVA = nullptr;
    pRmcp = nullptr;
    gActiveTOLVA_VN = TOLVA_R11_VN;
  }

  struct Answers {
    std::shared_ptr<RMReplyCollector> sink = std::make_shared<RMReplyCollector>();
    std::shared_ptr<const RMRequest> request = std::make_shared<RMRequest>();
  };

  // An empty result means that every value was accepted; an answer with attributeId 0 concerns the
  // whole request. Only a redirected request may leave the collector incomplete.
  std::vector<RMAnswer> set(const RMAttrList &values, bool *redirected = nullptr) {
    Answers a;
    RMAttributeIdResponse response(a.request, a.sink, nullptr);
    control->setClassAttributeValues(&response, values.data(), values.count());
    if (redirected != nullptr) *redirected = response.isRedirected();
    EXPECT_TRUE(a.sink->isComplete() || response.isRedirected());
    return a.sink->answers();
  }
  std::vector<RMAnswer> get(const std::vector<int32_t> &ids) {
    Answers a;
    RMAttributeValueResponse response(a.request, a.sink, nullptr);
    control->getClassAttributeValues(&response, ids.data(), static_cast<uint32_t>(ids.size()));
    EXPECT_TRUE(a.sink->isComplete());
    return a.sink->answers();
  }
  // The class row's value of a numeric or text setting.
  uint32_t number(int32_t id) {
    std::vector<RMAnswer> answers = get({id});
    // A read without exactly one answer holding one value gives 0xdeadbeef, a number no test
    // expects, so the comparison fails instead of reading past the end.
    return answers.size() == 1 && answers[0].values.count() == 1 ? answers[0].values[0].value.u32 : 0xdeadbeef;
  }
  std::string text(int32_t id) {
    std::vector<RMAnswer> answers = get({id});
    if (answers.size() != 1 || answers[0].values.count() != 1 || answers[0].values[0].value.text == nullptr) return "";
    return answers[0].values[0].value.text;
  }
  std::vector<RMAnswer> action(int32_t id, const zv_structured_data_t *input, bool *redirected = nullptr) {
    Answers a;
    RMActionResponse response(a.request, a.sink, nullptr);
    control->invokeClassAction(&response, id, input);
    if (redirected != nullptr) *redirected = response.isRedirected();
    EXPECT_TRUE(a.sink->isComplete() || response.isRedirected());
    return a.sink->answers();
  }
  static RMAttrList u32(int32_t id, uint32_t number) {
    RMAttrList values;
    zv_value_t v{};
    v.u32 = number;
    values.add(id, ZV_UINT32, v);
    return values;
  }
  static RMAttrList textValue(int32_t id, const char *t) {
    RMAttrList values;
    zv_value_t v{};
    v.text = const_cast<char *>(t);
    values.add(id, ZV_CHAR_PTR, v);
    return values;
  }
  // An ExcludedNodes value of these handles.
  static RMAttrList excluded(const std::vector<zv_resource_handle_t> &handles) {
    zv_array_t *array = cu_new_array_1(static_cast<uint32_t>(handles.size()));
    // The elements take non-const handle pointers, which the const parameter can't supply.
    std::vector<zv_resource_handle_t> copies = handles;
    for (size_t i = 0; i < copies.size(); ++i) array->elements[i].handle = &copies[i];
    RMAttrList values;
    zv_value_t v{};
    v.array = array;
    values.add(CTRL_EXCLUDED_NODES, ZV_RSRC_HANDLE_PTR_ARRAY, v);
    // The array is freed and the copies go out of scope before the caller sees the list, so this
    // relies on add copying the array and its handles. The shared empty array is not ours to free.
    if (array != cu_ptr_empty_array_1) std::free(array);
    return values;
  }
  static std::string message(const RMAnswer &answer) {
    const char *m = answer.error ? cu_get_errmsg_1(answer.error.get()) : nullptr;
    return m != nullptr ? m : "";
  }

  // Declaration order matters: folder supplies the paths for rmcp and host, updater takes rmcp,
  // and controller takes host, updater and rmcp's tree. Nodes follow central because they are
  // built on its model host, and so they are destroyed before it.
  dorv_registry_test::TempFolder folder;
  TOLVA central;
  std::vector<std::unique_ptr<Node>> nodes;
  Notifications notifications;
  NodeRmcp rmcp{folder.file("registry.db")};
  peer_test::LoneMaster host{folder.file("host.db"), cluster_objects, num_cluster_objects};
  RMVerUpd updater{cluster_objects, num_cluster_objects, &rmcp, "cluster"};
  UpdCtl controller{host, &updater, rmcp.getTree()};
  // Not owned: it comes from central and is not deleted here.
  TOLVAControlRccp *control = nullptr;
};

}  // namespace control_test
