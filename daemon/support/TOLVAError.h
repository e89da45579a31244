#pragma once
// The daemon's own exception: an error object of the daemon's message set with where it
// was raised and the trace component of the daemon. It owns its error object.
#include "platform/base/CErrorException.h"

class TOLVAError : public dorv_base::CErrorException {
 public:
  // `error` is adopted.
  TOLVAError(const char *function, unsigned line, const char *file, cu_error_t *error,
             dorv_base::CTraceComponent *trace);
  TOLVAError(const TOLVAError &other) = default;
  ~TOLVAError() override;
};
