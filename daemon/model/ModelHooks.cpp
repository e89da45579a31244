#include "daemon/model/ModelHooks.h"

OffRoadHook hookUnreg("ResBase::unreg");
OffRoadHook hookModifyRequest("ResBase::modifyRequest");
OffRoadHook hookNodeKARVWork("Node::doKARVWork");
OffRoadHook hookNodeTime("Node::doTime");
OffRoadHook hookNodeActionValid("Node::isActionValid");
OffRoadHook hookResourceStateActions("Resource::setState action bookkeeping");
SelectionRegistrationHook hookRegRsrcListBySlct;

void SelectionRegistrationHook::call(const char *selectString, const char *className, ResBase *owner, bool chkCtrl) {
  hook_.call(owner, chkCtrl ? 1 : 0);
  Observer observer;
  {
    dorv_base::MutexLock guard(observerLock_);
    observer = observer_;
  }
  if (observer) observer(selectString != nullptr ? selectString : "", className != nullptr ? className : "", owner, chkCtrl);
}

void SelectionRegistrationHook::observe(Observer observer) {
  dorv_base::MutexLock guard(observerLock_);
  observer_ = std::move(observer);
}
