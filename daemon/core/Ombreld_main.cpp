// VEK.Ombreld: the automation daemon, the resource manager "VEK.Ombrel", started by the
// platform on every node.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>

#include "daemon/core/internal/OmbrelDaemon.h"
#include "daemon/core/internal/OmbrelRmcp.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/DaemonTimings.h"
#include "daemon/support/OmbrelMessages.h"
#include "daemon/support/OmbrelSysMsg.h"
#include "daemon/support/OmbrelTrace.h"
#include "platform/base/FirstFailure.h"
#include "platform/hubgs/HubGsTransport.h"
#include "platform/rmf/RMErrors.h"
#include "platform/wqt/WqtHubTransport.h"

namespace {

constexpr const char *VERSION = "1.2.0.7";

OmbrelDaemon *theDaemon = nullptr;

// Scenario tests shorten the time a replacement may go without a definition (whole seconds
// in VEK_OMBREL_TEST_REPLACE_SECONDS); nothing else sets it.
void applyTestTimings() {
  const char *seconds = std::getenv("VEK_OMBREL_TEST_REPLACE_SECONDS");
  if (seconds == nullptr) return;
  char *end = nullptr;
  const long value = std::strtol(seconds, &end, 10);
  if (end == seconds || *end != '\0' || value <= 0 || value > 3600) return;
  DaemonTimings timings = daemonTimings();
  timings.replaceConfig = std::chrono::seconds(value);
  setDaemonTimings(timings);
}

int run() {
  applyTestTimings();
  const char *keepAlive = std::getenv("VEK_OMBREL_KEEP_DAEMON_ALIVE");
  gKeepDaemonAlive = keepAlive != nullptr && std::string(keepAlive) == "1";
  int fcRc = fc_init_1(0);
  doSysMsgLogging = fcRc == FC_OK || fcRc == FC_ALREADY_INITIALISED;
  if (doSysMsgLogging) open_catfile();
  if (!ombrelTrace()) throw dorv_rmf2v::RMNoTrace();
  dorv_hub::installHubGsTransport();
  dorv_wqt::installWqtTransportFactory(dorv_wqt::wqtHubTransportFactory("VEK.Ombreld"));

  theDaemon = new (std::nothrow)
      OmbrelDaemon("VEK.Ombrel", 0x400000, 0x500000, "*:Errors=255,_RMF:Info=2,_QWM:Info=1", "*:*=255");
  if (!theDaemon) throw dorv_rmf2v::RMOperError("main", __LINE__, __FILE__, "new OmbrelDaemon", ENOMEM);
  pRMDaemon = theDaemon;
  auto *rmcp = new (std::nothrow) OmbrelRmcp("VEK.Ombrel", 1);
  if (!rmcp) throw dorv_rmf2v::RMOperError("main", __LINE__, __FILE__, "new OmbrelRmcp", ENOMEM);
  pRmcp = rmcp;
  theDaemon->startInitThread(rmcp);
  traceInfo(1, "fc_init() rc = %d doSysMsgLogging = %d", fcRc, doSysMsgLogging.load());
  log_sysmsg(SYSMSG_STARTED, __FILE__, __LINE__, VERSION, 2, nullptr, 0, nullptr);
  return theDaemon->handleSRC(0);
}

}  // namespace

int main() {
  int status = 1;
  try {
    status = run();
  } catch (const std::exception &e) {
    std::fprintf(stderr, "Cannot start resource manager %s due to exception %s\n", "VEK.Ombrel", e.what());
  }
  traceInfo(1, "VEK.Ombreld ends with %d", status);
  if (!theDaemon || !theDaemon->endLogged()) {
    int32_t detail = status;
    log_sysmsg(SYSMSG_STOPPED, __FILE__, __LINE__, VERSION, 1, &detail, sizeof detail, nullptr);
  }
  // The central object and its threads live until the process ends: end it here rather
  // than destroy objects those threads still use.
  std::fflush(nullptr);
  _exit(status);
}
