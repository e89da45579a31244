#pragma once
// What every event callback of a model object's registration shares. It brings the events
// to its object while the object keeps the registration, and holds the object (a walk
// reference) for the length of each call; once the object gave the registration up
// (makeInert) no event reaches it. Its first call counts the registration batch's bundle
// down, with the error of that call for the batch, and, when the registration raised the
// verification count, counts that down once too. A first call that comes after the batch
// gave up still changes the model; only the count-down is dropped.
#include <mutex>

#include "daemon/cluster/internal/ClusterErrors.h"
#include "daemon/cluster/internal/ConditionBundle.h"
#include "daemon/model/EventRegistration.h"
#include "platform/base/ThreadSafety.h"
#include "platform/wqt/RMACCallbacks.h"

class ResBase;
class VerificationCount;

class EventCallback : public RMACEventCallbackV1, public RegistrationCallback {
 public:
  // `verification`: the registration raised the verification count (none: it did not).
  EventCallback(const char *name, ResBase *target, ConditionBundlePtr bundle, VerificationCount *verification);
  int handleCallback(RMACResponseBaseV1 *response) final;
  void makeInert() override;

  // The first call's error, read by the batch after its wait (with the bundle's mutex).
  cu_error_t *getError() const { return firstError_.get(); }
  const char *name() const { return its_Name; }

 protected:
  // The work of one event for the object; the error it returns is the call's error.
  virtual ErrorPtr handle(ResBase &target, const mc_event_2_t &event) = 0;
  // Whether the call's error stays on the object (ResBase::setError) from then on.
  virtual bool keepsErrorOnObject() const { return false; }
  // The first call's own last step, after the count-down (none by default).
  virtual void firstCallDone(ResBase &) {}

  const char *const its_Name;

 private:
  ResBase *hold();
  void keepError(ResBase &target, ErrorPtr error);

  std::mutex its_Lock;  // guards the object pointer and the kept error
  ResBase *its_Target;
  ErrorPtr its_KeptError;
  ConditionBundlePtr pCond;
  VerificationCount *its_Verification;
  bool firstTime = true;  // the dispatch thread's alone
  ErrorPtr firstError_;   // under the bundle's mutex
};
