/*
 * Serves class control points from a fixed table and turns framework events into trace records. A
 * class name is looked up by exact comparison, and a miss becomes a packaged error built from the
 * manager's catalogue. Tracing is optional throughout: the catalogue may have no trace function,
 * or the function may return null.
 */
#include "agent/AgentRmcp.h"

#include <cstdlib>
#include <cstring>

namespace vek_agent {
namespace {

// Categories of the managers' trace components.
constexpr unsigned TRACE_ERRORS = 0;
constexpr unsigned TRACE_INFO = 1;

}  // namespace

AgentRmcp::AgentRmcp(const char *name, const PkgCatalogue &catalogue, const AgentClass *classes, uint32_t classCount,
                     UnknownClassError unknownClass)
    : RMRmcpGbl(name, 1, nullptr, 0, 2),
      catalogue_(catalogue),
      classes_(classes),
      classCount_(classCount),
      unknownClass_(unknownClass) {}

// Called here, while this object is still whole, so virtual calls made by the cleanup still reach
// this class's overrides.
AgentRmcp::~AgentRmcp() { cleanup(); }

void AgentRmcp::connectionChanged(int state) {
  if (dorv_base::CTraceComponent *trace = catalogue_.trace ? catalogue_.trace() : nullptr)
    trace->recordf(TRACE_INFO, 1, 0, "%s connectionChanged state= %d", getName(), state);
}

dorv_rmf2v::RMRccp *AgentRmcp::createRCCP(const char *className, cu_error_t **error) {
  for (uint32_t i = 0; i < classCount_; ++i) {
    // A null name matches no row and is reported below with an empty insert. On a match, *error is
    // left untouched.
    if (className && std::strcmp(className, classes_[i].name) == 0) return classes_[i].factory(this);
  }
  cu_error_t *unknown = pkg_error(catalogue_, unknownClass_.errorId, unknownClass_.msgNumber, "AgentRmcp::createRCCP",
                                  nullptr, className ? className : "");
  if (error) {
    *error = unknown;
  } else {
    // Without a place to hand the error to, it is released here so that it does not leak.
    cu_rel_error_1(unknown);
  }
  return nullptr;
}

void AgentRmcp::asyncError(dorv_rmf2v::rm_async_error_level level, int code, cu_error_t *error) {
  if (dorv_base::CTraceComponent *trace = catalogue_.trace ? catalogue_.trace() : nullptr) {
    trace->recordf(TRACE_ERRORS, 1, 0, "%s asyncError level= %d code= %d", getName(), static_cast<int>(level), code);
    if (error) trace->recordError("AgentRmcp::asyncError", __LINE__, __FILE__, error);
  }
  // Comes after the trace block so that the cause is recorded before the process ends.
  if (level == dorv_rmf2v::RM_ASYNC_ERROR_SEVERE) std::abort();
}

}  // namespace vek_agent
