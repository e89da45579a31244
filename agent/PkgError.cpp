/*
 * Builds platform error objects from a resource manager's catalogue and either returns them to the
 * caller or throws them. Both variadic entry points gather their inserts and hand them to one
 * shared builder. The throwing one then passes the result to the overload that wraps a finished
 * error in the exception.
 */
#include "agent/PkgError.h"

#include <cstdarg>
#include <new>

#include "platform/base/CErrorException.h"

namespace vek_agent {
namespace {

const char *defaultText(const PkgCatalogue &catalogue, int32_t msgNumber) {
  // With a bound of 2, numbers 0 and 3 both take the fallback text, so the table is never indexed
  // outside 1 to bound.
  if (msgNumber < 1 || msgNumber > catalogue.bound) return catalogue.badNumberText;
  return catalogue.texts[msgNumber];
}

cu_error_t *build(const PkgCatalogue &catalogue, int32_t errorId, int32_t msgNumber, va_list inserts) {
  cu_error_t *error = nullptr;
  cu_vpkg_error_1(&error, errorId, nullptr, catalogue.catalogue, 1, msgNumber, defaultText(catalogue, msgNumber),
                  inserts);
  if (!error) throw std::bad_alloc();
  return error;
}

dorv_base::CTraceComponent *traceOf(const PkgCatalogue &catalogue) {
  return catalogue.trace ? catalogue.trace() : nullptr;
}

}  // namespace

cu_error_t *pkg_error(const PkgCatalogue &catalogue, int32_t errorId, int32_t msgNumber, const char *function,
                      const char *unused, ...) {
  va_list inserts;
  va_start(inserts, unused);
  cu_error_t *error = nullptr;
  try {
    error = build(catalogue, errorId, msgNumber, inserts);
  } catch (...) {
    // The list must be ended on the throwing path too, since build throws bad_alloc when no error
    // object comes back.
    va_end(inserts);
    throw;
  }
  va_end(inserts);
  if (dorv_base::CTraceComponent *trace = traceOf(catalogue); trace && trace->isOn(0, 1))
    trace->recordError(function, 0, catalogue.sourceName, error);
  return error;
}

void PXHException(const PkgCatalogue &catalogue, const char *function, unsigned line, const char *file,
                  int32_t errorId, int32_t msgNumber, ...) {
  va_list inserts;
  va_start(inserts, msgNumber);
  cu_error_t *error = nullptr;
  try {
    error = build(catalogue, errorId, msgNumber, inserts);
  } catch (...) {
    va_end(inserts);
    throw;
  }
  va_end(inserts);
  PXHException(catalogue, function, line, file, error);
}

void PXHException(const PkgCatalogue &catalogue, const char *function, unsigned line, const char *file,
                  cu_error_t *error) {
  throw dorv_base::CErrorException(function, error, line, file, traceOf(catalogue), -1, 1);
}

}  // namespace vek_agent
