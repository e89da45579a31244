/*
 * Puts a resource class's control point into a small world of its own and runs defines, sets and
 * undefines against it, handing the collected answers back to the test. ClassWorld builds the
 * registry files, the model host and the update controller, points gpTOLVA, gpRMVerUpd and
 * gpUpdCtl at its members, and looks up the class named by its template parameter. FrameClass
 * fills in the class's steps with ones that record. LeadReplacement hands an update opened on that
 * same controller to a replacement, which the code under test then finds through gpReplaceConfig.
 */
#pragma once
// The resource classes' shared frame over a real registry on a lone master: a class whose
// own steps record what they were asked, its resource control points, and requests run
// against them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "daemon/core/TOLVA.h"
#include "daemon/core/internal/ResourceClassRccp.h"
#include "daemon/core/internal/ResourceRcp.h"
#include "daemon/core/internal/TOLVAHost.h"
#include "daemon/peer/ReplaceConfig.h"
#include "daemon/peer/UpdCtl.h"
#include "daemon/peer/testing/LoneMaster.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/core/testing/ClassRmcp.h"
#include "daemon/support/OmbrelClassDefs.h"
#include "daemon/support/Worker.h"
#include "platform/registry/store/testing/RegistryFixture.h"
#include "platform/rmf/RMErrors.h"
#include "platform/rmf/RMRmcp.h"

namespace frame_test {

using namespace dorv_rmf2v;

// Attribute ids of a resource. named() and hasRow() use NAME whatever class ClassWorld serves, so
// a class run in it must have its name at id 2.
enum : int32_t { HANDLE = 0, VARIETY = 1, NAME = 2, PRIORITY = 4 };

// The frame with steps that record what they were asked.
class FrameClass : public ResourceClassRccp {
 public:
  FrameClass(RMRmcp *rmcp, TOLVA *tolva) : ResourceClassRccp(&resourceGroupClassDef, rmcp, REG_RESOURCE_GROUP, RGMAP, tolva) {
    // Runs in this constructor's body, where virtual calls already reach the overrides below; from
    // the base constructor they would not.
    createRCPs();
  }
  std::vector<std::string> built;  // names of the model objects built
  // Calls of verifyDefinition; 0 after a define means it was refused before verification.
  int verified = 0;

 protected:
  cu_error_t *checkDefineValue(const rm_attribute_value_t &) override { return nullptr; }
  cu_error_t *verifyDefinition(const RMAttrList &definition) override {
    ++verified;
    // named() sets no priority, so finding one here shows that defaults were filled in before this
    // step.
    EXPECT_NE(definition.find(PRIORITY), nullptr) << "defaults complete the definition";
    return nullptr;
  }
  cu_error_t *createModelObj(RMRcp *, const zv_resource_handle_t &, const RMAttrList &definition) override {
    built.push_back(definition.find(NAME)->value.text);
    return nullptr;
  }
  ResBase *modelObjectOf(RMRcp *) override { return nullptr; }
  RMRcp *createRCP(const zv_resource_handle_t *handle, const rm_attribute_value_t *, uint32_t) override {
    return new ResourceRcp(handle, this, nullptr, 1);
  }
  cu_error_t *deleteFromRegistry(ResBase *) override { return nullptr; }
};

using core_test::Answers;

template <class Class>
class ClassWorld : public ::testing::Test {
 protected:
  // The members are complete when this body runs, so the globals point at finished objects. The
  // role must end as master with quorum: without quorum a define is refused, and without the
  // master role it is redirected.
  ClassWorld() {
    gpTOLVA = &central;
    gpRMVerUpd = &updater;
    gpUpdCtl = &controller;
    central.role().startConfiguration();
    central.role().setMaster(true);
    central.role().enterConfig();
    central.role().setConfigQuorum(true);
    rccp = static_cast<Class *>(rmcp.getRccp(core_test::Served<Class>::name));
  }
  // Clears the globals before the members are destroyed, so nothing is left pointing at them for
  // the next test.
  ~ClassWorld() override {
    gpUpdCtl = nullptr;
    gpRMVerUpd = nullptr;
    gpTOLVA = nullptr;
  }

  std::vector<RMAnswer> define(const RMAttrList &values, bool *redirected = nullptr) {
    Answers a;
    RMDefineResourceResponse response(a.request, a.sink, nullptr);
    rccp->defineResource(&response, 0, values.data(), values.count());
    if (redirected) *redirected = response.isRedirected();
    EXPECT_TRUE(a.sink->isComplete());
    return a.sink->answers();
  }
  // A set that succeeds gives no answer, so callers expect an empty vector, whereas a define that
  // succeeds gives one answer with error id 0.
  std::vector<RMAnswer> setOn(RMRcp *rcp, const RMAttrList &values, bool *redirected = nullptr) {
    Answers a;
    RMAttributeIdResponse response(a.request, a.sink, nullptr);
    rcp->setAttributeValues(&response, values.data(), values.count());
    if (redirected) *redirected = response.isRedirected();
    EXPECT_TRUE(a.sink->isComplete());
    return a.sink->answers();
  }
  std::vector<RMAnswer> undefine(const std::vector<zv_resource_handle_t> &handles) {
    Answers a;
    RMUndefineResourcesResponse response(a.request, a.sink, nullptr);
    rccp->undefineResources(&response, 0, handles.data(), static_cast<uint32_t>(handles.size()));
    EXPECT_TRUE(a.sink->isComplete());
    return a.sink->answers();
  }
  static RMAttrList named(const char *name) {
    RMAttrList values;
    zv_value_t v{};
    v.text = const_cast<char *>(name);
    values.add(NAME, ZV_CHAR_PTR, v);
    return values;
  }
  static void addU32(RMAttrList &values, int32_t id, uint32_t number) {
    zv_value_t v{};
    v.u32 = number;
    values.add(id, ZV_UINT32, v);
  }
  // Gives an empty string both for success and for an error without a message.
  static std::string text(const RMAnswer &answer) {
    const char *message = answer.error ? cu_get_errmsg_1(answer.error.get()) : nullptr;
    return message ? message : "";
  }
  bool hasRow(const zv_resource_handle_t &handle) {
    rm_attribute_value_t value{};
    const bool found = rccp->getAttributeValue(&handle, NAME, value);
    // A value that was found is the caller's to free.
    if (found) cu_free_attribute_values_1(&value, 1);
    return found;
  }

  // Declaration order matters: rmcp and host open files in folder, updater needs rmcp, and
  // controller needs host, updater and rmcp's tree. Destruction runs backwards, so the folder goes
  // last.
  dorv_registry_test::TempFolder folder;
  TOLVA central;
  core_test::FrameRmcp<Class> rmcp{folder.file("registry.db"), &central};
  peer_test::LoneMaster host{folder.file("host.db"), cluster_objects, num_cluster_objects};
  RMVerUpd updater{cluster_objects, num_cluster_objects, &rmcp, "cluster"};
  UpdCtl controller{host, &updater, rmcp.getTree()};
  Class *rccp = nullptr;
};

// A replacement the lone master leads, with an open replace update from each begin. The
// worker runs the replace timer; it and the globals outlive the replacement, which cancels
// the timer when it goes.
class LeadReplacement {
 public:
  LeadReplacement(peer_test::LoneMaster &host, UpdCtl &controller)
      : replace(peerHost, host, controller), controller_(controller) {
    gpTimerWorkerThread = &worker_;
    gpReplaceConfig = &replace;
  }
  void begin() {
    // The controller must grant the update before the replacement takes ownership of it. A failed
    // ASSERT leaves only begin(), not the calling test.
    auto update = std::make_unique<UpdObj>(COMMAND_UPD);
    ASSERT_EQ(controller_.bgnUpdate(update.get()), UPD_OWNED_RC);
    replace.holdReplaceUpd(std::move(update));
    replace.setReplaceConfigState(REPLACE_ACTIVE);
    replace.setReplaceLead(1);
  }

 private:
  // A member rather than a destructor body, which would clear the globals while replace still
  // exists. As declared, replace goes first, then peerHost, then these pointers, then the worker.
  struct Globals {
    ~Globals() {
      gpReplaceConfig = nullptr;
      gpTimerWorkerThread = nullptr;
    }
  };
  Worker worker_;
  Globals globals_;
  TOLVAHost peerHost;

 public:
  ReplaceConfig replace;

 private:
  UpdCtl &controller_;
};

using ResourceClassFrame = ClassWorld<FrameClass>;

}  // namespace frame_test
