/*
 * Brings the daemon up, takes it down and answers status and diagnostic requests. Start-up builds
 * the host, the group, the engine bridge and the TOLVA in that order and publishes them through
 * globals, which the other methods test because a stop or a request can find them not yet set. A
 * stop leaves the daemon group first, then ends publishing, logs the end and leaves the main loop.
 */
#include "daemon/core/internal/OmbrelDaemon.h"

#include <cstdint>

#include "daemon/core/EngineBridgeStart.h"
#include "daemon/core/StatusText.h"
#include "daemon/core/TOLVA.h"
#include "daemon/core/internal/DiagnosticsRequest.h"
#include "daemon/core/internal/OmbrelRmcp.h"
#include "daemon/core/internal/TOLVAHost.h"
#include "daemon/engineq/KARVQ.h"
#include "daemon/peer/Group.h"
#include "daemon/peer/PeerVersions.h"
#include "daemon/peer/Provider.h"
#include "daemon/support/OmbrelSysMsg.h"
#include "daemon/support/OmbrelTrace.h"
#include "event/publisher/TolvaPublisher.h"
#include "platform/rmf/RMErrors.h"

dorv_rmf2v::RMDaemon *pRMDaemon = nullptr;

namespace {

// The cluster name of a node that is in no peer domain.
constexpr const char *NO_DOMAIN_CLUSTER = "IW";
constexpr int NO_RESTART_STATUS = 255;
constexpr const char *VERSION = "1.2.0.7";

}  // namespace

OmbrelDaemon::OmbrelDaemon(const char *name, uint32_t size1, uint32_t size2, const char *traceSpec,
                           const char *traceSpec2)
    : RMDaemon(name, size1, size2, traceSpec, traceSpec2, 1) {}

// The argument has to be the OmbrelRmcp; the cast does not check it.
void OmbrelDaemon::mainInitThread(void *argument) {
  auto *rmcp = static_cast<OmbrelRmcp *>(argument);
  if (rmcp->getClusterName() == NO_DOMAIN_CLUSTER) {
    traceError("main(): VEK.Ombrel does not support IW mode.");
    log_sysmsg(SYSMSG_IW_MODE, __FILE__, __LINE__, VERSION, 1, nullptr, 0, nullptr);
    // Records that the end has been logged, as stopNormal does after its own message.
    endLogged_ = true;
    exitNoRestart(NO_RESTART_STATUS);
    return;
  }
  if (!gpTOLVAHost) gpTOLVAHost = new TOLVAHost();
  traceInfo(1, "Calling GroupInit()");
  gpGroup = new Group(*gpTOLVAHost);
  if (isExiting()) return;  // group services cannot be used: the daemon ends with 255
  // Group needs the host to be built and the host needs the group's controller, so the host gets
  // the controller only now.
  gpTOLVAHost->setController(gpGroup->getController());
  gKARVQ = false;
  gInConfig = false;
  installEngineBridge();
  // The global is set before initConfig runs, so code called from there can already reach the
  // TOLVA through it.
  gpTOLVA = new TOLVA(rmcp);
  gpTOLVA->initConfig();
}

void OmbrelDaemon::stopNormal() {
  traceInfo(1, "OmbrelDaemon::stopNormal() called");
  if (gpTOLVA && gpTOLVA->isJoined()) {
    traceInfo(1, "OmbrelDaemon::stopNormal() calling goodbyeGroup() to exit TOLVA daemon group.");
    if (Provider *member = gpTOLVA->getGroupMember()) member->leaveForStop();
  }
  if (gpPubM) gpPubM->stopPublish();
  traceInfo(1, "OmbrelDaemon::stopNormal() TOLVA daemon is exiting...");
  int32_t detail = 0;
  log_sysmsg(SYSMSG_STOPPED, __FILE__, __LINE__, VERSION, 1, &detail, sizeof detail, nullptr);
  endLogged_ = true;
  exitLoop(0);
}

void OmbrelDaemon::getStatus() {
  // Before the TOLVA exists only the framework's own status can be given.
  if (!gpTOLVA) {
    RMDaemon::getStatus();
    return;
  }
  postStatus();
  informPrintf("%s", postedStatus().c_str());
}

// Returns 0 for any code; one that matches neither request gets no answer.
int OmbrelDaemon::otherRequest(short code, short, short, const void *text, int length) {
  if (code == MANAGED_RESOURCE_COUNT_REQUEST) {
    informPrintf("Total entries in Managed Resource list %d", gpTOLVA ? gpTOLVA->getCount(LISTMGDRSRC) : 0);
  } else if (code == DIAGNOSTICS_REQUEST) {
    DiagnosticsContext context;
    context.isMaster = gpTOLVA && gpTOLVA->isMaster();
    context.engineReady = gKARVQ;
    context.findByHandle = [](const zv_resource_handle_t &handle) { return findDiagnosedObject(*gpTOLVA, handle); };
    context.releaseFound = releaseDiagnosedObject;
    // Each piece goes through "%s", so a percent sign in it is printed and not taken as a format.
    context.reply = [this](const std::string &piece) { informPrintf("%s", piece.c_str()); };
    answerDiagnostics(context, text, length);
  }
  return 0;
}
