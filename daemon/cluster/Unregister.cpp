#include <memory>

#include "daemon/cluster/EventRegistrar.h"
#include "daemon/cluster/internal/RegistrationBatch.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/OmbrelTrace.h"
#include "platform/wqt/RMACRequests.h"

namespace {

// The answer of a cancellation: it counts the pending cancellations down.
class UnregResp : public RMACUnregEventResponseV1 {
 public:
  explicit UnregResp(std::shared_ptr<std::atomic<int>> pending) : pending_(std::move(pending)) { ++*pending_; }
  ~UnregResp() override {
    if (!answered_) --*pending_;
  }
  int processResponse() override {
    answered_ = true;
    --*pending_;
    return 0;
  }

 private:
  std::shared_ptr<std::atomic<int>> pending_;
  bool answered_ = false;
};

}  // namespace

void EventRegistrar::unregister(EventRegistration registration) {
  if (!registration.registered) return;
  traceInfo(1, "ResBase::unregister id %u kind %d", registration.id, registration.kind);
  if (gpRMACSession == nullptr) return;
  // The group keeps the callback until the cancellation is answered; no call of it follows.
  WqtBatchPtr batch = WqtBatch::make(gpRMACSession);
  batch->keep(registration.callback);
  if (batch->add(std::make_unique<RMACUnregEventRequestV1>(registration.id),
                 std::make_unique<UnregResp>(its_PendingCancellations)) == nullptr ||
      !batch->send())
    traceError("ResBase::unregister() registration %u not cancelled", registration.id);
}
