/*
 * Counts and traces calls of model operations that its trace text reports as not built yet, and
 * passes each call to an observer if one is set. The hooks are global objects, each carrying the
 * name it traces and its own count and observer.
 */
#include "daemon/model/OffRoadHook.h"

#include "daemon/core/OmbrelTrace.h"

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

void OffRoadHook::call(ResBase *object, long detail) {
  calls_.fetch_add(1);
  traceInfo(1, "%s not built yet, object %p, detail %ld", name_, static_cast<void *>(object), detail);
  Observer observer;
  {
    // The observer is copied under the lock and run after it is released, so it may itself call
    // observe() on this hook without a deadlock.
    std::lock_guard<std::mutex> guard(observerLock_);
    observer = observer_;
  }
  if (observer) observer(object, detail);
}

void OffRoadHook::observe(Observer observer) {
  std::lock_guard<std::mutex> guard(observerLock_);
  observer_ = std::move(observer);
}
