/*
 * Collects event registrations, sends them as one group and waits until each is answered twice, by
 * its response and by its first event. The calls go in order: add for each registration, run once,
 * then read responseError and record, and finally hand over or cancel. The bundle's mutex is taken
 * in the constructor and held while results are read; answers get in during the wait. Answers
 * after the bundle is abandoned are not applied, and a registration that took by then is
 * unregistered by its response.
 */
#include "daemon/cluster/internal/RegistrationBatch.h"

#include <cerrno>

#include "daemon/cluster/VerificationCount.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/DaemonTimings.h"
#include "daemon/support/OmbrelMessages.h"
#include "daemon/support/OmbrelTrace.h"
#include "daemon/support/TOLVAError.h"
#include "platform/wqt/RMACSessionV1.h"
#include "platform/wqt/WqtErrors.h"

namespace {

// Refuses a dispatch thread of the session, because run() would make that thread block for
// answers.
WqtBatchPtr makeBatch(const char *function) {
  if (gpRMACSession != nullptr && gpRMACSession->onDispatchThread())
    throwError(MSG_FUNCTION_FAILED, MSG_FUNCTION_FAILED, function, __LINE__, __FILE__, nullptr, function,
               static_cast<int>(MC_ERR_DISPATCH_THREAD));
  return WqtBatch::make(gpRMACSession);
}

}  // namespace

// The lock is taken on the bundle inside batch_, so batch_ has to be initialised before lock_.
RegistrationBatch::RegistrationBatch(const char *function, Unregistrar &unregistrar)
    : its_Function(function), its_Unregistrar(unregistrar), batch_(makeBatch(function)), lock_(batch_->bundle().aMutex) {
  // Two answers for the first registration: its response and its first event.
  batch_->bundle().setCount(0, 2);
}

RegistrationBatch::~RegistrationBatch() {
  // Answers that come later are dropped (late registrations are cancelled by their response).
  batch_->bundle().abandon(lock_);
}

RegistrationBatch::Registration &RegistrationBatch::add(RegEvent_t kind, std::shared_ptr<EventCallback> callback,
                                                       std::unique_ptr<RMACRequestV1> request,
                                                       VerificationCount *verification, ResBase *owner) {
  ConditionBundle &bundle = batch_->bundle();
  // Each further registration adds two more, so three registrations wait for 2, then 4, then 6
  // answers.
  if (!registrations_.empty()) bundle.setCount(0, bundle.count(0) + 2);
  auto response = std::make_unique<EvntRgstrResp>(verification, batch_->sharedBundle(), true);
  response->setRsrc(owner);
  std::shared_ptr<RegistrationCallback> kept = callback;
  // Bound to the object itself so that the lambda does not use this batch, which may be gone when
  // a late response arrives. The unregistrar must outlive such responses.
  Unregistrar &unregistrar = its_Unregistrar;
  response->cancelIfLate([&unregistrar, kind, kept](mc_registration_id_t id) {
    // Made inert before the unregistration, so events still under way no longer act. The captured
    // shared pointer keeps the callback alive until then.
    kept->makeInert();
    unregistrar.unregister({kind, true, id, kept});
  });
  batch_->keep(callback);
  EvntRgstrResp *added = batch_->add(std::move(request), std::move(response));
  if (added == nullptr)
    throwError(MSG_FUNCTION_FAILED, MSG_FUNCTION_FAILED, its_Function, __LINE__, __FILE__, nullptr,
               "submitRequest", EINVAL);
  // Counted after the request was accepted; a throw above leaves the verification count untouched.
  if (verification != nullptr) verification->incVerifyCnt();
  // Callers hold the addresses of earlier entries while adding more, so registrations_ must be a
  // container whose push_back does not move its elements.
  registrations_.push_back({kind, std::move(callback), added, verification});
  return registrations_.back();
}

int32_t RegistrationBatch::count() { return batch_->bundle().count(0); }

void RegistrationBatch::run() {
  ran_ = true;
  if (batch_->empty()) return;
  sent_ = batch_->send();
  if (!sent_)
    throwError(MSG_FUNCTION_FAILED, MSG_FUNCTION_FAILED, its_Function, __LINE__, __FILE__, nullptr,
               "sendCommandGroup", EIO);
  const int seconds = static_cast<int>(daemonTimings().registrationWait.count());
  const ConditionBundle::WaitEnd end = batch_->bundle().waitFor(lock_, seconds, {0});
  traceInfo(1, "%s() woken, count = %d", its_Function, batch_->bundle().count(0));
  if (end == ConditionBundle::WaitEnd::TIMED_OUT) {
    // Abandoned at once, so an answer arriving between the timeout and cancel() is treated as
    // late.
    batch_->bundle().abandon(lock_);
    throwError(MSG_REGISTRATION_TIMEOUT, MSG_REGISTRATION_TIMEOUT, its_Function, __LINE__, __FILE__, nullptr);
  }
}

// Returns null when the registration took. The response's own error comes before a refusal, and
// the caller gets an object of its own.
ErrorPtr RegistrationBatch::responseError(const Registration &registration) const {
  const EvntRgstrResp &response = *registration.response;
  if (response.getError() != nullptr) return ErrorPtr(copyOf(response.getError()));
  if (!response.refused()) return nullptr;
  return ErrorPtr(pkgError(MSG_REGISTRATION_ERROR, MSG_REGISTRATION_ERROR, its_Function, __LINE__, __FILE__, nullptr,
                           response.refusalText().c_str()));
}

EventRegistration RegistrationBatch::record(const Registration &registration) const {
  const EvntRgstrResp &response = *registration.response;
  // Without a run, an answer or an acceptance, the record says not registered and carries id 0.
  const bool took = ran_ && response.answered() && !response.refused();
  return {registration.kind, took, took ? response.getRegID() : 0, registration.callback};
}

// Ends what was not handed over. Each entry is marked as handed over here, so a second call finds
// nothing to do.
void RegistrationBatch::cancel() {
  // Nothing answers after this: a registration not answered yet is cancelled by its response.
  batch_->bundle().abandon(lock_);
  for (Registration &registration : registrations_) {
    if (registration.handedOver) continue;
    registration.handedOver = true;
    registration.callback->makeInert();
    // A group never sent has no answer to count the verification down.
    if (!sent_ && registration.verification != nullptr) registration.verification->decVerifyCnt();
    EventRegistration record = this->record(registration);
    // An entry without an id has nothing to unregister yet; if its answer still comes, the
    // response's late handler does it.
    if (record.registered) its_Unregistrar.unregister(std::move(record));
  }
}
