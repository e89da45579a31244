#include "Ninvel/NinvelRmcp.h"

#include <cstdlib>
#include <cstring>

#include "Ninvel/NinvelMessages.h"
#include "Ninvel/TestClassDef.h"
#include "Ninvel/TestRccp.h"

namespace vek_ninvel {
namespace {

dorv_rmf2v::RMRccp *initTest(NinvelRmcp *rmcp) { return new TestRccp(&TestClassDef, rmcp, 0, rmcp->getSession()); }

}  // namespace

const NinvelClass resourceClasses[] = {{TEST_CLASS_NAME, &initTest}};
const uint32_t numberOfClasses = 1;

NinvelRmcp::NinvelRmcp() : RMRmcpGbl("VEK.Ninvel", 1, nullptr, 0, 2) {}

NinvelRmcp::~NinvelRmcp() { cleanup(); }

void NinvelRmcp::connectionChanged(int state) {
  if (dorv_base::CTraceComponent *trace = ninvelTrace())
    trace->recordf(TRACE_INFO, 1, 0, "NinvelRmcp::connectionChanged state= %d", state);
}

dorv_rmf2v::RMRccp *NinvelRmcp::createRCCP(const char *className, cu_error_t **error) {
  for (uint32_t i = 0; i < numberOfClasses; ++i) {
    if (className && std::strcmp(className, resourceClasses[i].name) == 0) return resourceClasses[i].factory(this);
  }
  cu_error_t *unknown = vek_pkg::pkg_error(kNinvelCatalogue, ERR_UNKNOWN_CLASS, MSG_UNKNOWN_CLASS,
                                           "NinvelRmcp::createRCCP", nullptr, className ? className : "");
  if (error) {
    *error = unknown;
  } else {
    cu_rel_error_1(unknown);
  }
  return nullptr;
}

void NinvelRmcp::asyncError(dorv_rmf2v::rm_async_error_level level, int code, cu_error_t *error) {
  if (dorv_base::CTraceComponent *trace = ninvelTrace()) {
    trace->recordf(TRACE_ERRORS, 1, 0, "NinvelRmcp::asyncError level= %d code= %d", static_cast<int>(level), code);
    if (error) trace->recordError("NinvelRmcp::asyncError", __LINE__, __FILE__, error);
  }
  // The platform restarts a resource manager that ends this way.
  if (level == dorv_rmf2v::RM_ASYNC_ERROR_SEVERE) std::abort();
}

}  // namespace vek_ninvel
