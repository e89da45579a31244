#include "daemon/model/ModelHooks.h"

OffRoadHook hookModifyRequest("ResBase::modifyRequest");
OffRoadHook hookNodeActionValid("Node::isActionValid");
