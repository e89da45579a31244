#pragma once
// A resource class's control point over a real registry on a lone master, for tests and
// benchmarks: the daemon's control point serving the class by its name, the versioned
// writer and the update controller as the process's, and the central object the master of
// its configuration, in quorum.
#include <cstring>
#include <memory>
#include <string>

#include "daemon/core/TOLVA.h"
#include "daemon/peer/UpdCtl.h"
#include "daemon/peer/testing/LoneMaster.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/OmbrelClassDefs.h"
#include "platform/registry/store/testing/RegistryFixture.h"
#include "platform/rmf/RMAnswer.h"
#include "platform/rmf/RMRmcp.h"

namespace core_testing {

// The class name the class is served by.
template <class Class>
constexpr const char *servedName = "VEK.ResourceGroup";

// The daemon's control point serving the class.
template <class Class>
class ServingRmcp : public dorv_rmf2v::RMRmcp {
 public:
  ServingRmcp(const std::string &file, TOLVA *tolva) : RMRmcp("VEK.Ombrel", 1), tolva_(tolva) {
    dorv_rmf2v::RMNodeInfo info;
    info.nodeId = 0x1001;
    info.nodeNumber = 1;
    info.registryFile = file;
    setNodeInfo(info);
  }
  ~ServingRmcp() override { cleanup(); }
  dorv_rmf2v::RMRccp *createRCCP(const char *className, cu_error_t **error) override {
    if (className && std::strcmp(className, servedName<Class>) == 0) return new Class(this, tolva_);
    return RMRmcp::createRCCP(className, error);
  }

 private:
  TOLVA *tolva_;
};

// A request's answers as the framework collects them.
struct Answers {
  std::shared_ptr<dorv_rmf2v::RMReplyCollector> sink = std::make_shared<dorv_rmf2v::RMReplyCollector>();
  std::shared_ptr<const dorv_rmf2v::RMRequest> request = std::make_shared<dorv_rmf2v::RMRequest>();
};

template <class Class>
class ClassStore {
 public:
  ClassStore() {
    gpTOLVA = &central;
    gpRMVerUpd = &updater;
    gpUpdCtl = &controller;
    central.role().startConfiguration();
    central.role().setMaster(true);
    central.role().enterConfig();
    central.role().setConfigQuorum(true);
    rccp = static_cast<Class *>(rmcp.getRccp(servedName<Class>));
  }
  ~ClassStore() {
    gpUpdCtl = nullptr;
    gpRMVerUpd = nullptr;
    gpTOLVA = nullptr;
  }
  ClassStore(const ClassStore &) = delete;
  ClassStore &operator=(const ClassStore &) = delete;

  dorv_registry_test::TempFolder folder;
  TOLVA central;
  ServingRmcp<Class> rmcp{folder.file("registry.db"), &central};
  peer_test::LoneMaster host{folder.file("host.db"), cluster_objects, num_cluster_objects};
  dorv_rmf2v::RMVerUpd updater{cluster_objects, num_cluster_objects, &rmcp, "cluster"};
  UpdCtl controller{host, &updater, rmcp.getTree()};
  Class *rccp = nullptr;
};

// The start-up reading of the class's rows (its createRsrc) inside an observation update, as
// the daemon's start runs it.
template <class Class>
void loadRows(ClassStore<Class> &store) {
  auto update = std::make_unique<UpdObj>(WQT_UPD);
  const upd_rc_t begun = store.controller.bgnUpdate(update.get());
  store.rccp->createRsrc();
  if (begun == UPD_OWNED_RC && store.controller.endUpdate(update.get()) == UPD_SENT_RC) update.release();
}

}  // namespace core_testing
