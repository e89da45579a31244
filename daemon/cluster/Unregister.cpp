#include <memory>

#include "daemon/cluster/EventRegistrar.h"
#include "daemon/cluster/internal/RegistrationBatch.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/OmbrelTrace.h"
#include "platform/wqt/RMACRequests.h"

void EventRegistrar::unregister(EventRegistration registration) {
  if (!registration.registered) return;
  traceInfo(1, "ResBase::unregister id %u kind %d", registration.id, registration.kind);
  if (gpRMACSession == nullptr) return;
  // The group keeps the callback until the cancellation is answered; no call of it follows.
  WqtBatchPtr batch = WqtBatch::make(gpRMACSession);
  batch->keep(registration.callback);
  if (batch->add(std::make_unique<RMACUnregEventRequestV1>(registration.id),
                 std::make_unique<RMACUnregEventResponseV1>()) == nullptr ||
      !batch->send())
    traceError("ResBase::unregister() registration %u not cancelled", registration.id);
}
