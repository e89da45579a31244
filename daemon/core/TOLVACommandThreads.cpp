#include <string>
#include <vector>

#include "daemon/core/TOLVA.h"
#include "daemon/core/internal/OmbrelDaemon.h"
#include "daemon/core/internal/OmbrelRmcp.h"
#include "daemon/support/OmbrelTrace.h"
#include "platform/hubclient/HubError.h"
#include "platform/rmf/RMHubRequestSource.h"

namespace {

// The daemon's connection to dorvd; none for a daemon that dorvd did not start (a test's).
dorv_rmf2v::RMHubRequestSource *hubSource() {
  if (pRMDaemon == nullptr) return nullptr;
  return dynamic_cast<dorv_rmf2v::RMHubRequestSource *>(&pRMDaemon->requestSource());
}

std::vector<std::string> classNames(const std::vector<dorv_rmf2v::RMServedClass> &classes) {
  std::vector<std::string> names;
  for (const dorv_rmf2v::RMServedClass &served : classes) names.push_back(served.name);
  return names;
}

// Tells dorvd which classes the daemon serves, once the command threads take requests, so
// that no client request waits for threads that have not started. Every node holds all
// their resources, whose values the master's model sets: only the master reports them.
void announceClasses(bool master) {
  dorv_rmf2v::RMHubRequestSource *hub = hubSource();
  if (hub == nullptr) return;
  const std::vector<dorv_rmf2v::RMServedClass> classes = announcedClasses();
  try {
    hub->setReporting(classNames(classes), master);
    hub->announce(classes);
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
  announceClasses(isMaster());
}

void TOLVA::masterChanged() {
  const bool master = isMaster();
  if (!master && !its_EngineRetired.exchange(true))
    traceInfo(1, "TOLVA::masterChanged() no longer the master: the engine here orders nothing");
  if (master) its_EngineRetired = false;
  reportAsMaster();
}

void TOLVA::reportAsMaster() {
  Zel_Lock lock(its_CmdThreadStart);
  if (!its_CmdThread) return;  // the announcement sets it
  if (dorv_rmf2v::RMHubRequestSource *hub = hubSource()) hub->setReporting(classNames(announcedClasses()), isMaster());
}
