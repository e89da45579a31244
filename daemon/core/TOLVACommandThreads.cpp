#include "daemon/core/TOLVA.h"
#include "daemon/core/internal/OmbrelDaemon.h"
#include "daemon/core/internal/OmbrelRmcp.h"
#include "daemon/support/OmbrelTrace.h"
#include "platform/hubclient/HubError.h"
#include "platform/rmf/RMHubRequestSource.h"

namespace {

// Tells dorvd which classes the daemon serves, once the command threads take requests, so
// that no client request waits for threads that have not started. A daemon that dorvd did
// not start (a test's) has no hub to tell.
void announceClasses() {
  if (pRMDaemon == nullptr) return;
  auto *hub = dynamic_cast<dorv_rmf2v::RMHubRequestSource *>(&pRMDaemon->requestSource());
  if (hub == nullptr) return;
  try {
    hub->announce(announcedClasses());
    traceInfo(1, "TOLVA::createCmdThread() classes announced");
  } catch (const dorv_hub::HubError &e) {
    traceError("TOLVA::createCmdThread() classes not announced: %s", e.what());
  }
}

}  // namespace

void TOLVA::createCmdThread() {
  Zel_Lock lock(its_CmdThreadStart);
  if (its_CmdThread) return;
  if (pRmcp) pRmcp->start();
  its_CmdThread = true;
  traceInfo(1, "TOLVA::createCmdThread() command threads started");
  announceClasses();
}
