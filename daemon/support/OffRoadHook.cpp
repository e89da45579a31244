/*
 * Counts and traces each call, then runs a copy of the observer outside the lock, so that an
 * observer may call observe without a deadlock.
 */
#include "daemon/support/OffRoadHook.h"

#include "daemon/support/OmbrelTrace.h"

void OffRoadHook::call(ResBase *object, long detail) {
  calls_.fetch_add(1);
  traceInfo(1, "%s not built yet, object %p, detail %ld", name_, static_cast<void *>(object), detail);
  Observer observer;
  {
    dorv_base::MutexLock guard(observerLock_);
    observer = observer_;
  }
  if (observer) observer(object, detail);
}

void OffRoadHook::observe(Observer observer) {
  dorv_base::MutexLock guard(observerLock_);
  observer_ = std::move(observer);
}
