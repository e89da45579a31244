/*
 * Sets up a small master daemon inside one process and runs relationship commands against it. The
 * constructor points the daemon's globals at its own members, brings the role up as a master with
 * quorum and fills the model with a group and its managed resources. define and undefine then go
 * through the served control point and judge the result by the answer a collector caught.
 * forgetModel followed by loadAtStart replays a start: the relationships leave the model and are
 * read again from the rows that stayed. As the globals can name one instance, two worlds must not
 * live at the same time.
 */
#pragma once
// VEK.ManagedRelationship served on a lone master over a real registry, with one group of
// managed resources of a class the daemon knows, for benchmarks: relationships defined
// through the class control point as a client's define runs, and the start-up reading of
// their rows.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "daemon/core/TOLVA.h"
#include "daemon/core/internal/ManagedRelationshipRccp.h"
#include "daemon/core/testing/ClassStore.h"
#include "daemon/core/testing/ModelTeardown.h"
#include "daemon/engineq/KARVQ.h"
#include "daemon/model/ClassInfo.h"
#include "daemon/model/Equivalency.h"
#include "daemon/model/ManagedRelationship.h"
#include "daemon/model/RG.h"
#include "daemon/model/Resource.h"
#include "daemon/peer/UpdCtl.h"
#include "daemon/peer/testing/LoneMaster.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/OmbrelClassDefs.h"
#include "platform/registry/store/testing/RegistryFixture.h"
#include "platform/rmf/RMResponse.h"

// The specialization has to stand before the class below, whose ServingRmcp member is instantiated
// for this control point. The text is the same one the constructor passes to getRccp.
template <>
inline constexpr const char *core_testing::servedName<ManagedRelationshipRccp> = "VEK.ManagedRelationship";

namespace core_testing {


class RelationshipClassWorld {
 public:
  // A managed resource has two handles with the same serial: the real one in APP_CLASS and its
  // definition in MGDRSRC_CLASS.
  static constexpr wqt_resource_class_id_t APP_CLASS = 0x40, RG_CLASS = 0x10, MGDRSRC_CLASS = 0x11;

  // `members` managed resources of the group "g", numbered from 1.
  explicit RelationshipClassWorld(uint32_t members) : members_(members) {
    // All members are built by the time this body runs, so the globals can take their addresses.
    gActiveTOLVA_VN = 0x01020007;
    gpTOLVA = &central;
    gpRMVerUpd = &updater;
    gpUpdCtl = &controller;
    gpKARVQ = &queue;
    central.role().startConfiguration();
    central.role().setMaster(true);
    central.role().enterConfig();
    central.role().setConfigQuorum(true);
    central.setHasClsInfo(true);
    appClass.setMyClass(true);
    central.mapInsert(appClass.getClassId(), &appClass);
    central.mapInsert(appClass.getClsName(), &appClass);
    // Made before buildMembers and kept through forgetModel; the destructor releases it by
    // deleteSelf.
    defaultNodes = new Equivalency(central.modelHost(), nullptr, "defaultNodeList", "VEK.PeerNode", nullptr, ANY, 1,
                                   nullptr, nullptr);
    defaultNodes->setTOLVAObj(true);
    central.setDefaultEqu(defaultNodes);
    central.setTOLVAclass(LISTRG, RG_CLASS);
    central.setTOLVAclass(LISTMGDRSRC, MGDRSRC_CLASS);
    // The lookup precedes the LISTMGDREL entry because that entry takes its class id from the
    // control point.
    rccp = static_cast<ManagedRelationshipRccp *>(rmcp.getRccp("VEK.ManagedRelationship"));
    central.setTOLVAclass(LISTMGDREL, rccp->getClassId());
    // Comes last, since it needs the role, the class entries and the list classes set above.
    buildMembers();
  }
  // The model is emptied while the globals still point at live members. The equivalency is taken
  // out of the central object before it is deleted, and the globals are cleared before the members
  // themselves go.
  ~RelationshipClassWorld() {
    undefineModel(central, defaultNodes);
    central.setDefaultEqu(nullptr);
    defaultNodes->deleteSelf();
    gpKARVQ = nullptr;
    gpUpdCtl = nullptr;
    gpRMVerUpd = nullptr;
    gpTOLVA = nullptr;
  }
  // A copy would leave the globals pointing at the members of the first object.
  RelationshipClassWorld(const RelationshipClassWorld &) = delete;
  RelationshipClassWorld &operator=(const RelationshipClassWorld &) = delete;

  // The serial alone tells members apart: member(3) has class 0x40 and serial 3. A number above
  // the constructor's count still yields a handle, but no such resource is in the model.
  static zv_resource_handle_t member(uint32_t i) {
    zv_resource_handle_t handle{};
    cu_make_rsrc_hndl_1(APP_CLASS, 0, 0, i, &handle);
    return handle;
  }
  // Defines a relationship of member `source` to member `target`; its handle, or none
  // when it was refused.
  bool define(uint32_t source, uint32_t target, uint32_t kind, zv_resource_handle_t &handle) {
    const zv_resource_handle_t from = member(source);
    zv_resource_handle_t to = member(target);
    dorv_rmf2v::RMAttrList values;
    zv_value_t v{};
    v.handle = const_cast<zv_resource_handle_t *>(&from);
    values.add(REL_SOURCE, ZV_RSRC_HANDLE_PTR, v);
    zv_array_t *targets = cu_new_array_1(1);
    targets->elements[0].handle = &to;
    v.array = targets;
    values.add(REL_TARGET, ZV_RSRC_HANDLE_PTR_ARRAY, v);
    // A plain free releases the array block alone, as elements[0].handle points at the local `to`.
    std::free(targets);  // the elements are the caller's
    v.u32 = kind;
    values.add(REL_RELATIONSHIP, ZV_UINT32, v);
    auto sink = std::make_shared<dorv_rmf2v::RMReplyCollector>();
    dorv_rmf2v::RMDefineResourceResponse response(std::make_shared<dorv_rmf2v::RMRequest>(), sink, nullptr);
    rccp->defineResource(&response, 0, values.data(), values.count());
    const std::vector<dorv_rmf2v::RMAnswer> answers = sink->answers();
    // Anything but one answer without an error counts as refused, and the caller's handle is then
    // left untouched.
    if (answers.size() != 1 || answers[0].errorId() != 0) return false;
    handle = answers[0].handle;
    return true;
  }
  bool undefine(const zv_resource_handle_t &handle) {
    auto sink = std::make_shared<dorv_rmf2v::RMReplyCollector>();
    dorv_rmf2v::RMUndefineResourcesResponse response(std::make_shared<dorv_rmf2v::RMRequest>(), sink, nullptr);
    rccp->undefineResources(&response, 0, &handle, 1);
    const std::vector<dorv_rmf2v::RMAnswer> answers = sink->answers();
    return answers.size() == 1 && answers[0].errorId() == 0;
  }
  // A new start's model: the members again, no relationship; rows and control points stay.
  void forgetModel() {
    // buildMembers produces the same handles again, so the relationship rows that stay in the
    // registry still refer to members of the new model.
    undefineModel(central, defaultNodes);
    buildMembers();
  }
  // The start-up reading inside the verification's update.
  void loadAtStart() {
    // The update is on the heap because it may outlive this method: after UPD_SENT_RC it is
    // released from the pointer and not deleted here. With any other result it is destroyed on
    // return.
    auto update = std::make_unique<UpdObj>(WQT_UPD);
    if (controller.bgnUpdate(update.get()) != UPD_OWNED_RC) return;
    rccp->createRsrc(true);
    if (controller.endUpdate(update.get()) == UPD_SENT_RC) static_cast<void>(update.release());
  }

 private:
  void buildMembers() {
    zv_resource_handle_t own{};
    cu_make_rsrc_hndl_1(RG_CLASS, 0, 0, 1, &own);
    RG *group = nullptr;
    if (cu_error_t *error = central.createRGObj(&own, nullptr, "g", 0, 0, WQT_OPSTATE_OFFLINE, nullptr, group,
                                                nullptr, nullptr, nullptr, false))
      cu_rel_error_1(error);
    // For i = 2 the real handle is class 0x40 serial 2, the definition is class 0x11 serial 2 and
    // the name is "r2".
    for (uint32_t i = 1; i <= members_; ++i) {
      const zv_resource_handle_t real = member(i);
      zv_resource_handle_t definition{};
      cu_make_rsrc_hndl_1(MGDRSRC_CLASS, 0, 0, i, &definition);
      auto *found = new Resource(central.modelHost(), nullptr, &definition, &real, 1, &appClass, RESOURCE, nullptr,
                                 false, ANYPOLICY, nullptr, nullptr);
      found->setName(("r" + std::to_string(i)).c_str());
      found->setType(WQT_TYPE_FLOATING);
      Resource *managed = nullptr;
      if (cu_error_t *error = central.createRsrcObj(&definition, "g", &real, 1, RESOURCE, nullptr, group, ANYPOLICY,
                                                    nullptr, nullptr, found, managed, false))
        cu_rel_error_1(error);
    }
  }

  uint32_t members_;
  // Declared ahead of the registry and the host, whose files lie in it, so the folder is destroyed
  // after them.
  dorv_registry_test::TempFolder folder;

 public:
  TOLVA central;

 private:
  ServingRmcp<ManagedRelationshipRccp> rmcp{folder.file("registry.db"), &central};
  peer_test::LoneMaster host{folder.file("host.db"), cluster_objects, num_cluster_objects};
  dorv_rmf2v::RMVerUpd updater{cluster_objects, num_cluster_objects, &rmcp, "cluster"};
  // Depends on the host, the updater and the registry's tree, and so is declared after them and
  // destroyed before them.
  UpdCtl controller{host, &updater, rmcp.getTree()};
  KARVQ queue;  // off: trees are locked and reported locally
  ClassInfo appClass{APP_CLASS, MC_RSRC_CLASS_HAS_CTRL_INTERFACE, "VEK.App", &central.directory()};
  Equivalency *defaultNodes = nullptr;

 public:
  ManagedRelationshipRccp *rccp = nullptr;
};

}  // namespace core_testing
