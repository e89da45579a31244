/*
 * Turns an error id and a message into a cu_error_t with its inserts, then returns or throws it.
 * The daemon's own messages go through build, which takes the default text by message number,
 * while pkgCommonError first asks the framework for catalogue, set, number and text. The two pkg
 * functions record the error in the trace before returning it; throwError hands both error and
 * trace to a TOLVAError instead.
 */
#include "daemon/support/OmbrelMessages.h"

#include <cstdarg>
#include <new>

#include "daemon/support/OmbrelTrace.h"
#include "daemon/support/TOLVAError.h"

namespace {

cu_error_t *build(int errorId, int msgNumber, const char *ffdcId, va_list inserts) {
  cu_error_t *error = nullptr;
  cu_vpkg_error_1(&error, errorId, ffdcId, OMBREL_CATALOGUE, OMBREL_MESSAGE_SET, msgNumber,
                  ombrelDefaultText(msgNumber), inserts);
  // A missing error object becomes bad_alloc, so callers of build need no null check.
  if (!error) throw std::bad_alloc();
  return error;
}

void recordError(const char *function, unsigned line, const char *file, const cu_error_t *error) {
  // Without a trace component the error goes unrecorded, but the caller still gets it.
  if (dorv_base::CTraceComponent *trace = ombrelTrace()) trace->recordError(function, line, file, error);
}

}  // namespace

cu_error_t *pkgError(int errorId, int msgNumber, const char *function, unsigned line, const char *file,
                     const char *ffdcId, ...) {
  va_list inserts;
  va_start(inserts, ffdcId);
  cu_error_t *error = nullptr;
  // build can throw, and va_end has to run on that path too.
  try {
    error = build(errorId, msgNumber, ffdcId, inserts);
  } catch (...) {
    va_end(inserts);
    throw;
  }
  va_end(inserts);
  recordError(function, line, file, error);
  return error;
}

cu_error_t *pkgCommonError(int errorId, const char *function, unsigned line, const char *file, const char *ffdcId,
                           ...) {
  const char *catalogue = nullptr;
  const char *text = nullptr;
  int32_t set = 0;
  int32_t number = 0;
  if (rm_get_common_error(errorId, &catalogue, &set, &number, &text) != 0) {
    // Not a common error: the daemon's bad-id text keeps the caller's id visible.
    catalogue = OMBREL_CATALOGUE;
    set = OMBREL_MESSAGE_SET;
    text = OMBREL_BAD_MESSAGE_TEXT;
  }
  va_list inserts;
  va_start(inserts, ffdcId);
  cu_error_t *error = nullptr;
  cu_vpkg_error_1(&error, errorId, ffdcId, catalogue, set, number, text, inserts);
  va_end(inserts);
  // Checked after va_end, so this throw needs no cleanup of the argument list.
  if (!error) throw std::bad_alloc();
  recordError(function, line, file, error);
  return error;
}

void throwError(int errorId, int msgNumber, const char *function, unsigned line, const char *file,
                const char *ffdcId, ...) {
  va_list inserts;
  va_start(inserts, ffdcId);
  cu_error_t *error = nullptr;
  try {
    error = build(errorId, msgNumber, ffdcId, inserts);
  } catch (...) {
    va_end(inserts);
    throw;
  }
  va_end(inserts);
  throw TOLVAError(function, line, file, error, ombrelTrace());
}
