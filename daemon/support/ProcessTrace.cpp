/*
 * Defines the process's one trace pointer, null until something assigns it.
 */
#include "daemon/support/ProcessTrace.h"

dorv_base::CTraceComponent *pTrace = nullptr;
