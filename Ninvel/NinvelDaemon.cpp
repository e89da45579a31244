#include "Ninvel/NinvelDaemon.h"

#include <chrono>
#include <thread>

#include "Ninvel/NinvelRmcp.h"
#include "Ninvel/TestClassDef.h"
#include "platform/rmf/RMHubChannel.h"
#include "platform/rmf/RMHubRequestSource.h"

namespace vek_ninvel {
namespace {

// The cluster in which the resource manager does not run (and is not restarted).
constexpr const char *NO_RUN_CLUSTER = "IW";

}  // namespace

NinvelDaemon::NinvelDaemon()
    : RMDaemonGbl("VEK.Ninvel", 0x40000, 0x500000, "*:Errors=255,_RMF:Info=2,_LUJ:Info=1", "*:*=255", 1) {}

NinvelDaemon::~NinvelDaemon() = default;

void NinvelDaemon::mainInitThread(void *argument) {
  auto *rmcp = static_cast<NinvelRmcp *>(argument);
  const std::string cluster = rmcp->getClusterName();
  if (cluster == NO_RUN_CLUSTER) {
    exitNoRestart(255);
    return;
  }
  rmcp->connectSubsystems(this, 1);
  verUpd_ = std::make_unique<dorv_rmf2v::RMAgVerUpd>(TestClassObjects, 1, 1, rmcp, cluster.c_str(), rmcp->getController(),
                                                     TEST_CLASS_NAME, rmcp->getNumNodes(), "-Test");
  while (!isExiting() && verUpd_->start(-1) < 0) std::this_thread::sleep_for(std::chrono::seconds(1));
  if (isExiting()) return;
  rmcp->getRccp(TEST_CLASS_NAME);
  rmcp->startCallbackThread();
  // Started by dorvd: its requests for the class come here from now on.
  if (auto *hubSource = dynamic_cast<dorv_rmf2v::RMHubRequestSource *>(&requestSource()))
    hubSource->announce({TEST_CLASS_NAME});
}

}  // namespace vek_ninvel
