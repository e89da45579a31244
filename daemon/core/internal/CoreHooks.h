#pragma once
// Named places where the daemon's core calls an operation that comes with the resource
// classes' control points; each call is traced and counted, and tests may observe it.
#include "daemon/support/OffRoadHook.h"

extern OffRoadHook hookCreateRsrc;           // the class control points' createRsrc at verification
