#pragma once
// The named places where the model calls operations of kinds that are not built yet.
#include "daemon/support/OffRoadHook.h"

extern OffRoadHook hookUnreg;             // ResBase::unreg: cancel the WQT event registrations
extern OffRoadHook hookModifyRequest;     // ResBase::modifyRequest: apply a replicated request
extern OffRoadHook hookNodeKARVWork;      // Node::doKARVWork: the node's engine work
extern OffRoadHook hookNodeTime;          // Node::doTime: the node's suspend timer
extern OffRoadHook hookNodeActionValid;   // Node::isActionValid
// Calls into groups, managed resources and relationships from node and equivalency changes
// (the object called; Resource::ResUnDef gives its del_t as detail).
extern OffRoadHook hookRGSetAllowedNode;     // RG::setAllowedNode: recompute the allowed nodes
extern OffRoadHook hookRGUpdAllowedNode;     // RG::updAllowedNode: the allowed node is gone
extern OffRoadHook hookRGRmvExcludedNode;    // RG::rmvExcludedNode: a node leaves the excluded nodes
extern OffRoadHook hookRelTreeChanged;       // the tree of a relationship's source is marked changed
extern OffRoadHook hookRelUpdTgt;            // ManagedRelationship::updTgt: a target is gone
extern OffRoadHook hookRelUpdByNode;         // ManagedRelationship::updByNode: targets on a node go
extern OffRoadHook hookResourceResUnDef;     // Resource::ResUnDef: a resource leaves the model
extern OffRoadHook hookResourceWQTBgn;       // Resource::doWQTBgn: an observed change of a resource
extern OffRoadHook hookDynVerifyRel;         // ResBase::dynVerifyRel of an aggregate
