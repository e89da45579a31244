/*
 * Defines the process-wide hook object constructed with the name createRsrc.
 */
#include "daemon/core/internal/CoreHooks.h"

OffRoadHook hookCreateRsrc("createRsrc");
