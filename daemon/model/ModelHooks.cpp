#include "daemon/model/ModelHooks.h"

OffRoadHook hookNodeKARVWork("Node::doKARVWork");
OffRoadHook hookNodeTime("Node::doTime");
OffRoadHook hookNodeActionValid("Node::isActionValid");
OffRoadHook hookResourceStateActions("Resource::setState action bookkeeping");
