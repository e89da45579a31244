#pragma once
// The named places where the model calls operations that are not built yet.
#include <functional>
#include <string>

#include "daemon/support/OffRoadHook.h"
#include "platform/base/ThreadSafety.h"

extern OffRoadHook hookUnreg;             // ResBase::unreg: cancel the WQT event registrations
extern OffRoadHook hookModifyRequest;     // ResBase::modifyRequest: apply a replicated request
extern OffRoadHook hookNodeKARVWork;      // Node::doKARVWork: the node's engine work
extern OffRoadHook hookNodeTime;          // Node::doTime: the node's suspend timer
extern OffRoadHook hookNodeActionValid;   // Node::isActionValid
// Resource::setState: the action bookkeeping of an observed state (flags, retry counters,
// timers), called under the resource's lock before the state is stored; detail: the state.
extern OffRoadHook hookResourceStateActions;

// TOLVA::regRsrcListBySlct: the registration of the events of the resources a select
// string selects. Traced and counted like the hooks above; an observer sees what it is given.
class SelectionRegistrationHook {
 public:
  using Observer = std::function<void(const std::string &selectString, const std::string &className, ResBase *owner,
                                      bool chkCtrl)>;

  void call(const char *selectString, const char *className, ResBase *owner, bool chkCtrl);
  unsigned calls() const { return hook_.calls(); }
  void observe(Observer observer);

 private:
  OffRoadHook hook_{"TOLVA::regRsrcListBySlct"};
  dorv_base::AnnotatedMutex observerLock_;
  Observer observer_ GUARDED_BY(observerLock_);
};
extern SelectionRegistrationHook hookRegRsrcListBySlct;
