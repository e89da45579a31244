// VEK.Tessikd: the resource manager of applications ("VEK.Application"), started by the
// platform on every node.
#include <cstdio>
#include <exception>
#include <memory>
#include <new>

#include "Tessik/appl/TessikMessages.h"
#include "Tessik/daemon/TessikDaemon.h"
#include "Tessik/daemon/TessikRmcp.h"
#include "platform/hub/gsclient/HubGsTransport.h"
#include "platform/rmf/RMErrors.h"

int main() {
  using namespace vek_tessik;
  try {
    if (!tessikTrace()) throw dorv_rmf2v::RMNoTrace();
    dorv_hub::installHubGsTransport();
    std::unique_ptr<TessikDaemon> daemon(new (std::nothrow) TessikDaemon());
    std::unique_ptr<TessikRmcp> rmcp(new (std::nothrow) TessikRmcp());
    if (!daemon || !rmcp) throw dorv_rmf2v::RMOperError("main", __LINE__, __FILE__, "new TessikDaemon", ENOMEM);
    daemon->startInitThread(rmcp.get());
    int status = daemon->handleSRC(0);
    daemon->joinInitThread();
    daemon->releaseCoordination();
    rmcp.reset();
    daemon.reset();
    tessikTrace()->recordf(TRACE_INFO, 1, 0, "VEK.Tessikd ends with %d", status);
    return status;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "Cannot start resource manager %s due to exception %s, see trace file", "VEK.Tessik",
                 e.what());
    dorv_rmf2v::RMErrorPtr error(dorv_rmf2v::RMMapExceptionToError(e));
    std::fprintf(stderr, " Message=%s\n", cu_get_errmsg_1(error.get()));
    return 1;
  }
}
