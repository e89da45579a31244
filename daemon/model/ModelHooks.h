#pragma once
// The named places where the model calls operations that are not built yet.
#include "daemon/support/OffRoadHook.h"

extern OffRoadHook hookNodeActionValid;   // Node::isActionValid

