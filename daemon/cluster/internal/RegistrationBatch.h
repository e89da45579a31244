#pragma once
// The one scheme by which the daemon registers events and waits for them: one command
// group on the daemon's session, a callback, request and response per registration, and
// one wait bundle whose count holds two per registration (its response and its callback's
// first call). The wait is bounded on the process clock and the count decides at the
// deadline. The registrations are read back in the order they were added. A batch owns
// its registrations until the operation hands them to their objects; cancel ends them
// (callbacks inert, ids cancelled, late ones cancelled when they take).
#include <deque>
#include <memory>

#include "daemon/cluster/Unregistrar.h"
#include "daemon/cluster/internal/EventCallback.h"
#include "daemon/cluster/internal/RegistrationResponses.h"
#include "daemon/cluster/internal/WqtBatch.h"
#include "daemon/model/EventRegistration.h"

class RMACRequestV1;
class ResBase;
class VerificationCount;

class RegistrationBatch {
 public:
  struct Registration {
    RegEvent_t kind;
    std::shared_ptr<EventCallback> callback;
    EvntRgstrResp *response;
    VerificationCount *verification;  // raised by the registration, or none
    bool handedOver = false;
  };

  // Raises 3174-018 naming `function` and MC_ERR_DISPATCH_THREAD on the WQT dispatch
  // thread, which would wait for itself.
  RegistrationBatch(const char *function, Unregistrar &unregistrar);
  ~RegistrationBatch();
  RegistrationBatch(const RegistrationBatch &) = delete;
  RegistrationBatch &operator=(const RegistrationBatch &) = delete;

  const ConditionBundlePtr &bundle() const { return batch_->sharedBundle(); }
  // Adds a registration; the count grows by 2 (the first is in the initial count).
  // `verification`: the registration raised the verification count, which its refusal
  // then counts down. `owner` is marked invalid by a refusal.
  Registration &add(RegEvent_t kind, std::shared_ptr<EventCallback> callback, std::unique_ptr<RMACRequestV1> request,
                    VerificationCount *verification, ResBase *owner);
  int32_t count();
  size_t size() const { return registrations_.size(); }
  Registration &at(size_t index) { return registrations_[index]; }

  // Sends the group and waits; raises 3174-019 when answers are still missing at the
  // deadline. Nothing is sent for an empty batch.
  void run();
  // After run: the error of the response (its use of the bundle, or the platform's
  // refusal as 3174-022), or none.
  ErrorPtr responseError(const Registration &registration) const;
  // The record of a registration for its object (the callback shared with it).
  EventRegistration record(const Registration &registration) const;
  // Ends every registration of the batch that no object took over.
  void cancel();
  // The registration is its object's from now on: cancel passes over it.
  void handOver(Registration &registration) { registration.handedOver = true; }

 private:
  const char *its_Function;
  Unregistrar &its_Unregistrar;
  WqtBatchPtr batch_;
  dorv_base::UniqueMutexLock lock_;
  std::deque<Registration> registrations_;  // stable: callers keep references
  bool ran_ = false;
  bool sent_ = false;
};
