#pragma once
// The managed relationships loaded again once a managed resource's registration retry has
// loaded its row, so that relationships naming that resource find it. Until the
// relationship class loads its rows this is a named hook: each call is traced and counted.
#include "daemon/support/OffRoadHook.h"

void requestRelationshipRescan();
// The hook the calls go through (its count and observer, for tests).
extern OffRoadHook hookRelationshipRescan;
