// VEK.Ninveld: the resource manager of simulated test resources ("VEK.Test"), started by
// the platform on every node.
#include <cstdio>
#include <exception>
#include <memory>
#include <new>

#include "Ninvel/NinvelDaemon.h"
#include "Ninvel/NinvelMessages.h"
#include "Ninvel/NinvelRmcp.h"
#include "platform/hub/gsclient/HubGsTransport.h"
#include "platform/rmf/RMErrors.h"

int main() {
  using namespace vek_ninvel;
  try {
    if (!ninvelTrace()) throw dorv_rmf2v::RMNoTrace();
    dorv_hub::installHubGsTransport();
    std::unique_ptr<NinvelDaemon> daemon(new (std::nothrow) NinvelDaemon());
    std::unique_ptr<NinvelRmcp> rmcp(new (std::nothrow) NinvelRmcp());
    if (!daemon || !rmcp) throw dorv_rmf2v::RMOperError("main", __LINE__, __FILE__, "new NinvelDaemon", ENOMEM);
    daemon->startInitThread(rmcp.get());
    int status = daemon->handleSRC(0);
    daemon->joinInitThread();
    daemon->releaseCoordination();
    rmcp.reset();
    daemon.reset();
    ninvelTrace()->recordf(TRACE_INFO, 1, 0, "VEK.Ninveld ends with %d", status);
    return status;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "Cannot start resource manager %s due to exception %s, see trace file", "VEK.Ninvel",
                 e.what());
    dorv_rmf2v::RMErrorPtr error(dorv_rmf2v::RMMapExceptionToError(e));
    std::fprintf(stderr, " Message=%s\n", cu_get_errmsg_1(error.get()));
    return 1;
  }
}
