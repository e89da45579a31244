#pragma once
// The named places where the model calls operations that are not built yet.
#include "daemon/support/OffRoadHook.h"

extern OffRoadHook hookNodeKARVWork;      // Node::doKARVWork: the node's engine work
extern OffRoadHook hookNodeTime;          // Node::doTime: the node's suspend timer
extern OffRoadHook hookNodeActionValid;   // Node::isActionValid
// Resource::setState: the action bookkeeping of an observed state (flags, retry counters,
// timers), called under the resource's lock before the state is stored; detail: the state.
extern OffRoadHook hookResourceStateActions;
