#include "Tessik/daemon/TessikRmcp.h"

#include <cstdlib>
#include <cstring>

#include "Tessik/appl/ApplicationClassDef.h"
#include "Tessik/appl/ApplicationRccp.h"
#include "Tessik/appl/TessikMessages.h"

namespace vek_tessik {
namespace {

dorv_rmf2v::RMRccp *initApplication(TessikRmcp *rmcp) {
  return new ApplicationRccp(&ApplicationClassDef, rmcp, 0, rmcp->getSession());
}

}  // namespace

// The service-IP class joins this table with its own control point.
const TessikClass resourceClasses[] = {{APPLICATION_CLASS_NAME, &initApplication}};
const uint32_t numberOfClasses = 1;

TessikRmcp::TessikRmcp() : RMRmcpGbl("VEK.Tessik", 1, nullptr, 0, 2) {}

TessikRmcp::~TessikRmcp() { cleanup(); }

void TessikRmcp::connectionChanged(int state) {
  if (dorv_base::CTraceComponent *trace = tessikTrace())
    trace->recordf(TRACE_INFO, 1, 0, "TessikRmcp::connectionChanged state= %d", state);
}

dorv_rmf2v::RMRccp *TessikRmcp::createRCCP(const char *className, cu_error_t **error) {
  for (uint32_t i = 0; i < numberOfClasses; ++i) {
    if (className && std::strcmp(className, resourceClasses[i].name) == 0) return resourceClasses[i].factory(this);
  }
  cu_error_t *unknown = vek_pkg::pkg_error(kTessikCatalogue, ERR_UNKNOWN_CLASS, MSG_UNKNOWN_CLASS,
                                           "TessikRmcp::createRCCP", nullptr, className ? className : "");
  if (error) {
    *error = unknown;
  } else {
    cu_rel_error_1(unknown);
  }
  return nullptr;
}

void TessikRmcp::asyncError(dorv_rmf2v::rm_async_error_level level, int code, cu_error_t *error) {
  if (dorv_base::CTraceComponent *trace = tessikTrace()) {
    trace->recordf(TRACE_ERRORS, 1, 0, "TessikRmcp::asyncError level= %d code= %d", static_cast<int>(level), code);
    if (error) trace->recordError("TessikRmcp::asyncError", __LINE__, __FILE__, error);
  }
  // The platform restarts a resource manager that ends this way.
  if (level == dorv_rmf2v::RM_ASYNC_ERROR_SEVERE) std::abort();
}

}  // namespace vek_tessik
