/*
 * Reorders the raise site's arguments for CErrorException and adds three fixed trailing values.
 */
#include "daemon/support/TOLVAError.h"

TOLVAError::TOLVAError(const char *function, unsigned line, const char *file, cu_error_t *error,
                       dorv_base::CTraceComponent *trace)
    : CErrorException(function, error, line, file, trace, -1, 0, 1) {}

TOLVAError::~TOLVAError() = default;
