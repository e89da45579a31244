#pragma once
// The program entry of an agent resource manager: its trace component must exist, then
// its daemon runs the framework's init thread with the control point and the request
// loop on the main thread; the exit status is the loop's. The control point's classes
// get a platform session of the peer domain over dorvd, dispatched on its own thread,
// before the init thread creates them; it ends after the control point. A failure to
// start is printed with the error's message and ends with 1.
#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>

#include "platform/base/CTraceComponent.h"
#include "platform/hubgs/HubGsTransport.h"
#include "platform/rmf/RMErrors.h"
#include "platform/wqt/RMACSessionV1.h"
#include "platform/wqt/WqtHubTransport.h"

namespace vek_agent {

// `Daemon` has releaseCoordination(), ending its classes' coordination before the
// control point goes.
template <class Daemon, class Rmcp>
int runAgentManager(const char *managerName, dorv_base::CTraceComponent *(*trace)()) {
  try {
    if (!trace()) throw dorv_rmf2v::RMNoTrace();
    dorv_hub::installHubGsTransport();
    dorv_wqt::installWqtTransportFactory(dorv_wqt::wqtHubTransportFactory(managerName));
    // Floating resources watch their constituents on every node through this session.
    RMACSessionV1 session(RMAC_TRACE_LEVEL_FYI, nullptr, 0, MC_SESSION_OPTS_DM_SCOPE);
    session.startDispatchThread();
    std::unique_ptr<Daemon> daemon(new (std::nothrow) Daemon());
    std::unique_ptr<Rmcp> rmcp(new (std::nothrow) Rmcp());
    if (!daemon || !rmcp) throw dorv_rmf2v::RMOperError("main", __LINE__, __FILE__, "new daemon", ENOMEM);
    rmcp->setSession(&session);
    // The init thread and the classes' coordination end before the control point they use,
    // also when the request loop cannot start (dorvd gone).
    auto endInit = [&] {
      daemon->joinInitThread();
      daemon->releaseCoordination();
    };
    daemon->startInitThread(rmcp.get());
    int status = 0;
    try {
      status = daemon->handleSRC(0);
    } catch (...) {
      endInit();
      throw;
    }
    endInit();
    rmcp.reset();
    daemon.reset();
    trace()->recordf(1, 1, 0, "%s ends with %d", managerName, status);
    return status;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "Cannot start resource manager %s due to exception %s, see trace file", managerName,
                 e.what());
    dorv_rmf2v::RMErrorPtr error(dorv_rmf2v::RMMapExceptionToError(e));
    std::fprintf(stderr, " Message=%s\n", cu_get_errmsg_1(error.get()));
    return 1;
  }
}

}  // namespace vek_agent
