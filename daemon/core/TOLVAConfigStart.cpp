// The steps of the start-up that the peer protocol runs when this node joins the
// configuration: the class control points and the configuration's verification (the init
// thread's first half is daemon/cluster/ClusterStartup.cpp).
#include <exception>
#include <memory>

#include "daemon/core/TOLVA.h"
#include "daemon/core/internal/OmbrelRmcp.h"
#include "daemon/core/internal/ResourceClassRccp.h"
#include "daemon/core/internal/TOLVAControlRccp.h"
#include "daemon/engineq/KARVQ.h"
#include "daemon/peer/PeerProtocol.h"
#include "daemon/peer/UpdCtl.h"
#include "daemon/support/OmbrelTrace.h"

namespace {

// The configuration classes in the order their control points are set up, then the
// control class.
constexpr const char *RCCP_CLASSES[] = {"VEK.ResourceGroup", "VEK.ManagedResource", "VEK.ManagedRelationship",
                                        "VEK.Equivalency", "VEK.TOLVAControl"};

// The configuration classes in the order their rows are read into the model: equivalencies
// first (groups name them as allowed nodes), then groups, their managed resources and the
// relationships between those.
constexpr const char *LOAD_ORDER[] = {"VEK.Equivalency", "VEK.ResourceGroup", "VEK.ManagedResource",
                                      "VEK.ManagedRelationship"};

}  // namespace

void TOLVA::initRccp() {
  if (its_alreadyInitializedRccp.exchange(true) || !pRmcp) return;
  for (const char *className : RCCP_CLASSES) {
    cu_error_t *error = nullptr;
    if (!pRmcp->getRccp(className, &error)) {
      traceError("TOLVA::initRccp() no class control point for %s: %s", className, cu_get_errmsg_1(error));
      cu_rel_error_1(error);
    }
  }
}

TOLVAControlRccp *TOLVA::initTOLVAControlRccp() {
  if (TOLVAControlRccp *control = pTOLVAControlRccp.load()) return control;
  if (!pRmcp) return nullptr;
  cu_error_t *error = nullptr;
  dorv_rmf2v::RMRccp *rccp = nullptr;
  try {
    rccp = pRmcp->getRccp("VEK.TOLVAControl", &error);
  } catch (const std::exception &e) {
    traceError("TOLVA::initTOLVAControlRccp() %s", e.what());
  }
  if (rccp == nullptr && error != nullptr) {
    traceError("TOLVA::initTOLVAControlRccp() %s", cu_get_errmsg_1(error));
    cu_rel_error_1(error);
  }
  return dynamic_cast<TOLVAControlRccp *>(rccp);
}

void TOLVA::loadRegistry() {
  if (!gpUpdCtl) return;
  auto update = std::make_unique<UpdObj>(WQT_UPD);
  upd_rc_t rc = gpUpdCtl->bgnUpdate(update.get());
  if (rc == UPD_OWNED_RC) {
    if (pRmcp != nullptr)
      for (const char *className : LOAD_ORDER)
        if (auto *frame = dynamic_cast<ResourceClassRccp *>(pRmcp->findRccp(className))) frame->createRsrc();
    rc = gpUpdCtl->endUpdate(update.get());
  }
  // A sent observation update belongs to the controller from now on.
  if (rc == UPD_SENT_RC) update.release();
  traceInfo(1, "TOLVA::loadRegistry() update rc = %d", rc);
}

void TOLVA::verifyConfig() {
  its_Verification.setInVerify(true);
  loadRegistry();
  // The settings of the verified configuration reach this object.
  if (TOLVAControlRccp *control = initTOLVAControlRccp()) control->readClassAttr();
  // No class registered an event of the verification: it is complete at once.
  its_Verification.setInVerify(false);
  if (its_Protocol) its_Protocol->queueOrder(VERIFY_CONFIG_COMPLETE);
}

void TOLVA::scheduleNewCfgInit() {
  setNewCfgInit(1);
  if (its_Protocol) its_Protocol->queueOrder(START_NEW_CONFIG);
}

void TOLVA::createNewRsrc() {
  loadRegistry();
  if (TOLVAControlRccp *control = initTOLVAControlRccp()) control->readClassAttr();
  if (gpKARVQ != nullptr)
    for (ResBase *root : snapshot(LISTROOT)) {
      KarvArgs args;
      args.a = karvPtr(root);
      gpKARVQ->invokeKARV(DEFINE_TREE, true, args);
    }
  setNewCfgInit(0);
  traceInfo(1, "TOLVA::createNewRsrc() the new configuration is read");
}
