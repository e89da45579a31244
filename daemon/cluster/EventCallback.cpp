/*
 * Handles an event for one model object: takes a reference on the object, lets the derived class's
 * handle do the work, answers the waiting bundle on the first call, and may leave the error on the
 * object. its_Lock guards the target and the kept error, so makeInert can cut the callback off
 * from its object while events still arrive.
 */
#include "daemon/cluster/internal/EventCallback.h"

#include "daemon/cluster/VerificationCount.h"
#include "daemon/model/ResBase.h"
#include "daemon/support/OmbrelTrace.h"

EventCallback::EventCallback(const char *name, ResBase *target, ConditionBundlePtr bundle,
                             VerificationCount *verification)
    : its_Name(name), its_Target(target), pCond(std::move(bundle)), its_Verification(verification) {
  traceInfo(2, "%s::%s() %p", its_Name, its_Name, static_cast<void *>(this));
}

ResBase *EventCallback::hold() {
  std::lock_guard<std::mutex> guard(its_Lock);
  // Null means the callback is inert or the object refused the hold; otherwise the caller owes a
  // decRef.
  return its_Target != nullptr && its_Target->holdForWalk() ? its_Target : nullptr;
}

void EventCallback::makeInert() {
  std::lock_guard<std::mutex> guard(its_Lock);
  // The callback owns the kept error, so the object must stop pointing to it, but an error set by
  // someone else is left alone.
  if (its_Target != nullptr && its_KeptError != nullptr && its_Target->getError() == its_KeptError.get())
    its_Target->setError(nullptr);
  its_Target = nullptr;
}

void EventCallback::keepError(ResBase &target, ErrorPtr error) {
  std::lock_guard<std::mutex> guard(its_Lock);
  if (its_Target != &target) return;
  if (error != nullptr) {
    // The object shows the new error before the old one goes.
    target.setError(error.get());
    its_KeptError = std::move(error);
  } else if (its_KeptError != nullptr) {
    // An event without an error does not clear the kept one; it shows it again.
    target.setError(its_KeptError.get());
  }
}

int EventCallback::handleCallback(RMACResponseBaseV1 *response) {
  const mc_event_2_t &event = *static_cast<RMACEventResponseV1 *>(response)->getEvent();
  traceInfo(2, "%s::handleCallback() %p flags 0x%x attrs %u", its_Name, static_cast<void *>(this),
            event.mc_event_flags, event.mc_attr_count);
  ResBase *target = hold();
  ErrorPtr error;
  if (target != nullptr) {
    error = handle(*target, event);
    if (error != nullptr)
      traceInfo(1, "%s::handleCallback() [369] %p %s", its_Name, static_cast<const void *>(&event),
                errorText(error.get()));
  }
  if (firstTime) {
    firstTime = false;
    // A copy, because the original may move into keepError below. The bundle and the verification
    // count are answered even without a target, so that nobody waits for an inert callback.
    ErrorPtr first(copyOf(error.get()));
    pCond->answer(0, [&] { firstError_ = std::move(first); });
    if (its_Verification != nullptr) its_Verification->decVerifyCnt();
    if (target != nullptr) firstCallDone(*target);
    traceInfo(2, "%s::handleCallback() [234] bundle %p", its_Name, static_cast<void *>(pCond.get()));
  }
  if (target != nullptr) {
    if (keepsErrorOnObject()) keepError(*target, std::move(error));
    target->decRef(false);
  }
  return 0;
}
