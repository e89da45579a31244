#pragma once
// VEK.ManagedResource beside VEK.ResourceGroup over a real registry on a lone master, with
// the fake WQT server's cluster read into the central object (member class "VEK.App"), the
// default node equivalency, the engine queue off, and a worker thread on the virtual clock
// for the registration retries: the managed-resource tests' world, and the load bench's.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "daemon/cluster/testing/ClusterFixture.h"
#include "daemon/core/internal/ManagedResourceRccp.h"
#include "daemon/core/internal/ResourceGroupRccp.h"
#include "daemon/core/testing/ClassRmcp.h"
#include "daemon/engineq/KARVQ.h"
#include "daemon/model/Equivalency.h"
#include "daemon/model/RG.h"
#include "daemon/model/Resource.h"
#include "daemon/peer/UpdCtl.h"
#include "daemon/peer/testing/LoneMaster.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/DaemonTimings.h"
#include "daemon/support/OmbrelClassDefs.h"
#include "daemon/support/Worker.h"
#include "platform/registry/store/testing/RegistryFixture.h"
#include "platform/rmf/RMErrors.h"
#include "platform/rmf/RMRmcp.h"

namespace managed_test {

using namespace dorv_rmf2v;
using cluster_unit::attr;
using cluster_unit::WqtValue;

// The daemon's control point serving the two classes by their own control points.
class ManagedRmcp : public core_test::FrameRmcp<ResourceGroupRccp> {
 public:
  ManagedRmcp(const std::string &file, TOLVA *tolva) : FrameRmcp(file, tolva), tolva_(tolva) {}
  RMRccp *createRCCP(const char *className, cu_error_t **error) override {
    if (className && std::strcmp(className, "VEK.ManagedResource") == 0) return new ManagedResourceRccp(this, tolva_);
    return FrameRmcp::createRCCP(className, error);
  }

 private:
  TOLVA *tolva_;
};

using core_test::Answers;

inline std::string text(const RMAnswer &answer) {
  const char *message = answer.error ? cu_get_errmsg_1(answer.error.get()) : nullptr;
  std::string out = message ? message : "";
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

class ManagedResourceWorld : public cluster_unit::ClusterFixture {
 protected:
  ManagedResourceWorld() {
    startModel();
    gActiveTOLVA_VN = 0x01020007;
    gpRMVerUpd = &updater;
    gpUpdCtl = &controller;
    gpKARVQ = &queue;
    gpTimerWorkerThread = worker.get();
    tolva->role().startConfiguration();
    tolva->role().setMaster(true);
    tolva->role().enterConfig();
    tolva->role().setConfigQuorum(true);
    groups = static_cast<ResourceGroupRccp *>(rmcp.getRccp("VEK.ResourceGroup"));
    managed = static_cast<ManagedResourceRccp *>(rmcp.getRccp("VEK.ManagedResource"));
    // The framework numbers the two classes by name: the cluster's class table knows them so.
    tolva->mapInsert(groups->getClassId(), tolva->getClsInfo(cluster_unit::RG_ID));
    tolva->setTOLVAclass(LISTRG, groups->getClassId());
    tolva->mapInsert(managed->getClassId(), tolva->getClsInfo(cluster_unit::MGDRSRC_ID));
    tolva->setTOLVAclass(LISTMGDRSRC, managed->getClassId());
  }
  ~ManagedResourceWorld() override {
    gpTimerWorkerThread = nullptr;
    worker.reset();
    for (ResBase *placeholder : tolva->snapshot(LISTINVALID)) {
      tolva->directory().removeThis(LISTINVALID, placeholder);
      placeholder->deleteSelf();
    }
    endModel();
    gpKARVQ = nullptr;
    gpUpdCtl = nullptr;
    gpRMVerUpd = nullptr;
  }

  // ---- Requests ----
  std::vector<RMAnswer> define(RMRccp *rccp, const RMAttrList &values) {
    Answers a;
    RMDefineResourceResponse response(a.request, a.sink, nullptr);
    rccp->defineResource(&response, 0, values.data(), values.count());
    EXPECT_TRUE(a.sink->isComplete());
    return a.sink->answers();
  }
  // The answer's text of a define of one resource ("" on success, with `handle` set).
  std::string defineMember(const RMAttrList &values, zv_resource_handle_t *handle = nullptr) {
    std::vector<RMAnswer> answers = define(managed, values);
    if (answers.size() != 1) return "answers: " + std::to_string(answers.size());
    if (handle != nullptr) *handle = answers[0].handle;
    return text(answers[0]);
  }
  std::vector<RMAnswer> change(RMRcp *rcp, const RMAttrList &values) {
    Answers a;
    RMAttributeIdResponse response(a.request, a.sink, nullptr);
    rcp->setAttributeValues(&response, values.data(), values.count());
    EXPECT_TRUE(a.sink->isComplete());
    return a.sink->answers();
  }
  // The texts of a change's answers joined ("" when it was accepted).
  std::string changeText(RMRcp *rcp, const RMAttrList &values) {
    std::string joined;
    for (const RMAnswer &answer : change(rcp, values)) joined += text(answer);
    return joined;
  }
  std::vector<RMAnswer> undefine(const zv_resource_handle_t &handle) {
    Answers a;
    RMUndefineResourcesResponse response(a.request, a.sink, nullptr);
    managed->undefineResources(&response, 0, &handle, 1);
    EXPECT_TRUE(a.sink->isComplete());
    return a.sink->answers();
  }

  // ---- Values ----
  static void addText(RMAttrList &values, int32_t id, const char *text) {
    zv_value_t v{};
    v.text = const_cast<char *>(text);
    values.add(id, ZV_CHAR_PTR, v);
  }
  static void addU32(RMAttrList &values, int32_t id, uint32_t number) {
    zv_value_t v{};
    v.u32 = number;
    values.add(id, ZV_UINT32, v);
  }
  static void addHandle(RMAttrList &values, int32_t id, const zv_resource_handle_t &handle) {
    zv_value_t v{};
    v.handle = const_cast<zv_resource_handle_t *>(&handle);
    values.add(id, ZV_RSRC_HANDLE_PTR, v);
  }
  static RMAttrList member(const zv_resource_handle_t &real, const char *group) {
    RMAttrList values;
    addHandle(values, MR_MANAGEDRESOURCE, real);
    if (group != nullptr) addText(values, MR_MEMBEROF, group);
    return values;
  }

  // ---- Stored rows ----
  // Rows as an earlier daemon stored them, in one update: their control points exist, their
  // model members not; the handles in order.
  std::vector<zv_resource_handle_t> storeRows(const std::vector<std::pair<zv_resource_handle_t, std::string>> &members,
                                              uint32_t mandatory = 1) {
    std::vector<zv_resource_handle_t> handles(members.size());
    if (members.empty()) return handles;
    managed->makeResourceHandles(1, 0, static_cast<uint32_t>(handles.size()), handles.data());
    UpdObj update(COMMAND_UPD);
    EXPECT_EQ(controller.bgnUpdate(&update), UPD_OWNED_RC);
    for (size_t i = 0; i < members.size(); ++i) {
      RMAttrList row;
      addHandle(row, MR_HANDLE, handles[i]);
      addU32(row, MR_VARIETY, 1);
      addHandle(row, MR_MANAGEDRESOURCE, members[i].first);
      addU32(row, MR_MANDATORY, mandatory);
      addText(row, MR_MEMBEROF, members[i].second.c_str());
      updater.addResource(REG_MANAGED_RESOURCE, &handles[i], row.data(), row.count());
    }
    controller.endUpdate(&update);
    controller.CMDComplete(&update);
    return handles;
  }
  zv_resource_handle_t store(const zv_resource_handle_t &real, const char *group, uint32_t mandatory = 1) {
    const zv_resource_handle_t handle = storeRows({{real, group}}, mandatory).front();
    EXPECT_TRUE(hasRow(handle));
    return handle;
  }
  // The load of every row inside the start-up's update.
  void loadAll() {
    auto update = std::make_unique<UpdObj>(WQT_UPD);
    ASSERT_EQ(controller.bgnUpdate(update.get()), UPD_OWNED_RC);
    managed->createRsrc(0, zv_resource_handle_t{});
    if (controller.endUpdate(update.get()) == UPD_SENT_RC) static_cast<void>(update.release());
  }

  // ---- The model and the cluster ----
  RG *group(const char *name) {
    RMAttrList values;
    addText(values, RG_NAME, name);
    std::vector<RMAnswer> answers = define(groups, values);
    EXPECT_TRUE(answers.size() == 1 && !answers[0].error) << name;
    auto *rcp = answers.size() == 1 ? static_cast<ResourceGroupRcp *>(groups->findRcpByHandle(&answers[0].handle))
                                    : nullptr;
    return rcp != nullptr ? rcp->getpRG() : nullptr;
  }
  // A floating VEK.App resource the server holds.
  zv_resource_handle_t realApp(const std::string &name) {
    return server.addResource(
        "VEK.App", "node1",
        {attr("Name", WqtValue::of_text(name)), attr("ResourceType", WqtValue::of_uint32(1)),
         attr("OpState", WqtValue::of_uint32(WQT_OPSTATE_OFFLINE)), attr("OpQuorumState", WqtValue::of_uint32(0))});
  }
  ManagedResourceRcp *rcpOf(const zv_resource_handle_t &handle) {
    return dynamic_cast<ManagedResourceRcp *>(managed->findRcpByHandle(&handle));
  }
  bool hasRow(const zv_resource_handle_t &handle, int32_t id = MR_HANDLE) {
    rm_attribute_value_t value{};
    const bool found = managed->getAttributeValue(&handle, id, value);
    if (found) cu_free_attribute_values_1(&value, 1);
    return found;
  }
  size_t rows() { return managed->getResourceTable()->getRowCount(); }
  // The model member of a managed resource's real resource (null when none).
  Resource *memberOf(const zv_resource_handle_t &real) {
    auto *found = static_cast<Resource *>(tolva->findRsrcByRH(LISTMGDRSRC, &real));
    return found != nullptr && found->isMgdRes(true) ? found : nullptr;
  }

  // Lets virtual time pass in the worker's idle steps until `holds` (at most `seconds`): the
  // worker fixes its deadline before it counts an idle wait, so time moves only once it has.
  bool passUntil(const std::function<bool()> &holds, int seconds) {
    const int idle = static_cast<int>(daemonTimings().workerIdle.count());
    EXPECT_TRUE(eventually([&] { return worker->idleWaits() > 0; }));
    for (int passed = 0; passed <= seconds; passed += idle) {
      if (holds()) return true;
      const unsigned long waits = worker->idleWaits();
      clock.advance(std::chrono::seconds(idle));
      EXPECT_TRUE(eventually([&] { return worker->idleWaits() > waits; }));
    }
    return holds();
  }

  dorv_registry_test::TempFolder folder;
  ManagedRmcp rmcp{folder.file("registry.db"), tolva.get()};
  peer_test::LoneMaster master{folder.file("host.db"), cluster_objects, num_cluster_objects};
  RMVerUpd updater{cluster_objects, num_cluster_objects, &rmcp, "cluster"};
  UpdCtl controller{master, &updater, rmcp.getTree()};
  KARVQ queue;  // off: trees are locked and reported locally
  std::unique_ptr<Worker> worker = std::make_unique<Worker>();
  ResourceGroupRccp *groups = nullptr;
  ManagedResourceRccp *managed = nullptr;
};

}  // namespace managed_test
