#pragma once
// The package errors of the agent resource managers: platform error objects built from a
// resource manager's own message catalogue, with the default texts the program carries,
// and the exception that carries one out of a control point. One routine set serves
// every such resource manager, each with its catalogue description.
#include <cstdint>

#include "platform/base/CTraceComponent.h"
#include "platform/base/CuError.h"

namespace vek_agent {

struct PkgCatalogue {
  const char *catalogue;      // such as "VEK.Ninvel.cat"; set 1 holds the messages
  const char *const *texts;   // default texts by message number; entry 0 is reserved
  int32_t bound;              // the highest message number of the table
  const char *badNumberText;  // default text of a number outside 1 .. bound
  const char *sourceName;     // the program, recorded with traced errors
  dorv_base::CTraceComponent *(*trace)();  // the program's trace component, or null
};

// A new error object (the caller owns it) for message `msgNumber` with its inserts, which
// follow the default text. With error tracing on, it is recorded against `function`.
// `unused` is accepted for the callers' sake.
cu_error_t *pkg_error(const PkgCatalogue &catalogue, int32_t errorId, int32_t msgNumber, const char *function,
                      const char *unused, ...);

// Builds the same error as a CErrorException on the program's trace component and throws it.
[[noreturn]] void PXHException(const PkgCatalogue &catalogue, const char *function, unsigned line, const char *file,
                               int32_t errorId, int32_t msgNumber, ...);
// Records an existing error (adopted) on the trace component and throws it.
[[noreturn]] void PXHException(const PkgCatalogue &catalogue, const char *function, unsigned line, const char *file,
                               cu_error_t *error);

}  // namespace vek_agent
