#include "Tessik/daemon/TessikDaemon.h"

#include <chrono>
#include <thread>

#include "Tessik/appl/ApplicationClassDef.h"
#include "Tessik/daemon/TessikRmcp.h"
#include "platform/rmf/RMHubRequestSource.h"

namespace vek_tessik {
namespace {

// The cluster in which the resource manager does not run (and is not restarted).
constexpr const char *NO_RUN_CLUSTER = "IW";

}  // namespace

TessikDaemon::TessikDaemon()
    : RMDaemonGbl("VEK.Tessik", 0x400000, 0x500000, "*:Errors=255,_RMF:Info=1,_PXH:Info=1,_SDK:*=1", "*:*=255", 1) {}

TessikDaemon::~TessikDaemon() = default;

// The service-IP class's coordination object ("-IP") and control point join these steps
// with that class.
void TessikDaemon::mainInitThread(void *argument) {
  auto *rmcp = static_cast<TessikRmcp *>(argument);
  const std::string cluster = rmcp->getClusterName();
  if (cluster == NO_RUN_CLUSTER) {
    exitNoRestart(255);
    return;
  }
  rmcp->connectSubsystems(this, 1);
  applicationVerUpd_ = std::make_unique<dorv_rmf2v::RMAgVerUpd>(ApplicationClassObjects, 1, 1, rmcp, cluster.c_str(),
                                                                rmcp->getController(), APPLICATION_CLASS_NAME,
                                                                rmcp->getNumNodes(), "-Appl");
  while (!isExiting() && applicationVerUpd_->start(-1) < 0) std::this_thread::sleep_for(std::chrono::seconds(1));
  if (isExiting()) return;
  rmcp->getRccp(APPLICATION_CLASS_NAME);
  rmcp->startCallbackThread();
  // Started by dorvd: its requests for the classes come here from now on.
  if (auto *hubSource = dynamic_cast<dorv_rmf2v::RMHubRequestSource *>(&requestSource()))
    hubSource->announce({APPLICATION_CLASS_NAME});
}

}  // namespace vek_tessik
