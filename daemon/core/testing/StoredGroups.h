#pragma once
// A lone master whose registry holds many resource groups, for benchmarks of reading them
// into the model: the daemon's control point over a temporary registry, the central object
// with its nodes' class and the default node equivalency, and the rows written in one update.
#include <string>

#include "daemon/core/TOLVA.h"
#include "daemon/core/internal/OmbrelRmcp.h"
#include "daemon/core/testing/ModelTeardown.h"
#include "daemon/core/testing/DefaultNodes.h"
#include "daemon/model/Node.h"
#include "daemon/peer/PeerVersions.h"
#include "daemon/peer/UpdCtl.h"
#include "daemon/peer/testing/LoneMaster.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/OmbrelClassDefs.h"
#include "platform/registry/store/testing/RegistryFixture.h"
#include "platform/rmf/RMRccp.h"

class StoredGroups {
 public:
  static constexpr wqt_resource_class_id_t NODE_CLASS_ID = 0x20;

  StoredGroups() {
    pRmcp = &rmcp_;
    gpTOLVA = &central_;
    gpRMVerUpd = &updater_;
    gpUpdCtl = &controller_;
    gActiveTOLVA_VN = TOLVA_INSTALLED_VN;
    central_.role().startConfiguration();
    central_.role().setMaster(true);
    central_.role().enterConfig();
    central_.role().setConfigQuorum(true);
    defaultNodes_ = makeDefaultNodes(central_, nodeClass_, NODE_CLASS_ID);
    zv_resource_handle_t node{};
    cu_make_rsrc_hndl_1(NODE_CLASS_ID, 0, 0, 1, &node);
    new Node(central_.modelHost(), "node1", 1, 0x1001, &node, nullptr);
  }
  ~StoredGroups() {
    forget();
    central_.setDefaultEqu(nullptr);
    defaultNodes_->deleteSelf();
    for (ResBase *n : central_.snapshot(LISTNODE)) n->deleteSelf();
    gpUpdCtl = nullptr;
    gpRMVerUpd = nullptr;
    gpTOLVA = nullptr;
    pRmcp = nullptr;
  }

  // Writes `count` groups named "rg<n>" in one update; false when it did not commit.
  bool write(uint32_t count) {
    dorv_rmf2v::RMRccp *groups = rmcp_.getRccp("VEK.ResourceGroup");
    UpdObj update(COMMAND_UPD);
    if (groups == nullptr || controller_.bgnUpdate(&update) != UPD_OWNED_RC) return false;
    for (uint32_t n = 0; n < count; ++n) {
      zv_resource_handle_t handle{};
      cu_make_rsrc_hndl_1(groups->getClassId(), 0, 0, n + 1, &handle);
      const std::string name = "rg" + std::to_string(n);
      dorv_rmf2v::RMAttrList row;
      zv_value_t v{};
      v.handle = &handle;
      row.add(0, ZV_RSRC_HANDLE_PTR, v);
      v.text = const_cast<char *>(name.c_str());
      row.add(groups->resourceAttrId("Name"), ZV_CHAR_PTR, v);
      updater_.addResource(REG_RESOURCE_GROUP, &handle, row.data(), row.count());
    }
    const bool committed = controller_.endUpdate(&update) == UPD_SUCCESSFUL_RC;
    controller_.CMDComplete(&update);
    return committed;
  }
  // Reads the registry into the model as after a replacement; the groups the model holds.
  size_t load() {
    central_.createNewRsrc();
    return central_.snapshot(LISTRG).size();
  }
  // Empties the model again (the default node equivalency stays).
  void forget() { central_.removeAllObjects(defaultNodes_); }

 private:
  struct NodeRmcp : OmbrelRmcp {
    explicit NodeRmcp(const std::string &file) : OmbrelRmcp("VEK.Ombrel", 0) {
      dorv_rmf2v::RMNodeInfo info;
      info.nodeId = 0x1001;
      info.nodeNumber = 1;
      info.clusterName = "bench";
      info.registryFile = file;
      setNodeInfo(info);
    }
  };

  dorv_registry_test::TempFolder folder_;
  TOLVA central_;
  NodeRmcp rmcp_{folder_.file("registry.db")};
  peer_test::LoneMaster host_{folder_.file("host.db"), cluster_objects, num_cluster_objects};
  dorv_rmf2v::RMVerUpd updater_{cluster_objects, num_cluster_objects, &rmcp_, "cluster"};
  UpdCtl controller_{host_, &updater_, rmcp_.getTree()};
  ClassInfo nodeClass_{NODE_CLASS_ID, 0, "VEK.PeerNode", &central_.directory()};
  Equivalency *defaultNodes_ = nullptr;
};
