#include "daemon/model/ModelHooks.h"

OffRoadHook hookUnreg("ResBase::unreg");
OffRoadHook hookModifyRequest("ResBase::modifyRequest");
OffRoadHook hookNodeKARVWork("Node::doKARVWork");
OffRoadHook hookNodeTime("Node::doTime");
OffRoadHook hookNodeActionValid("Node::isActionValid");
OffRoadHook hookRGSetAllowedNode("RG::setAllowedNode");
OffRoadHook hookRGUpdAllowedNode("RG::updAllowedNode");
OffRoadHook hookRGRmvExcludedNode("RG::rmvExcludedNode");
OffRoadHook hookRelTreeChanged("Root::setChanged of a relationship's tree");
OffRoadHook hookRelUpdTgt("ManagedRelationship::updTgt");
OffRoadHook hookRelUpdByNode("ManagedRelationship::updByNode");
OffRoadHook hookResourceResUnDef("Resource::ResUnDef");
OffRoadHook hookResourceWQTBgn("Resource::doWQTBgn");
OffRoadHook hookDynVerifyRel("ResBase::dynVerifyRel");
