#include "daemon/core/internal/CoreHooks.h"

OffRoadHook hookUpdAutomation("updAutomation");
OffRoadHook hookRefreshManagedResources("refreshManagedResources");
OffRoadHook hookCreateNewRsrc("createNewRsrc");
OffRoadHook hookCreateRsrc("createRsrc");
