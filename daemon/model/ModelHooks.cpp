/*
 * Defines the hook object, constructed with the operation's name as text.
 */
#include "daemon/model/ModelHooks.h"

OffRoadHook hookNodeActionValid("Node::isActionValid");
