#include "daemon/core/internal/CoreHooks.h"

OffRoadHook hookCreateNewRsrc("createNewRsrc");
OffRoadHook hookCreateRsrc("createRsrc");
