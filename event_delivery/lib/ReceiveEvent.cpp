/*
 * Fetches events for the application through the event manager's get function. The single-event
 * calls are thin layers over universal_mok_get_event, which checks the handle, gets an event,
 * commits it and only then hands it out.
 */
#include <atomic>

#include "event_delivery/lib/ClientInterface.h"
#include "event_delivery/lib/Diagnostics.h"
#include "event_delivery/lib/Memory.h"
#include "event_delivery/transport/TransportController.h"

namespace {

constexpr const char *MODULE = "ed_agent_comm";
std::atomic<long> gGetCalls{0};

// Any delivery type other than TD_SEND is accepted.
bool receives(mok_handle *handle) {
  return handle && TC_current_delivery_type(handle) != TD_SEND;
}

}  // namespace

extern "C" {

// Returns at most one event, whatever count is passed; the caller then owns the block.
char *universal_mok_get_event(mok_handle *handle, int, int *status, int *length) {
  ++gGetCalls;
  // Set up front so that every early return already reports no event and length 0.
  if (status) *status = MOK_NO_EVENT;
  if (length) *length = 0;
  if (!receives(handle) || !handle->em || !handle->em->get) return nullptr;
  int size = 0;
  char *event = handle->em->get(handle, handle->config->maxPacketSize, &size);
  // An event whose commit fails is freed and reported as no event, so the caller sees committed
  // events only.
  if (event && !ed_commit(handle)) {
    ED_TRACE(ED_WNG, MODULE, "commit failed: event dropped");
    doFree(event);
    event = nullptr;
  }
  if (!event) return nullptr;
  if (status) *status = MOK_GOT_EVENT;
  if (length) *length = size;
  return event;
}

// event must not be null; *event becomes null when nothing arrived.
int mok_get_event(mok_handle *handle, char **event) {
  int length = 0;
  *event = universal_mok_get_event(handle, 1, nullptr, &length);
  return *event ? length : 0;
}

char *mok_receive_event(mok_handle *handle) { return universal_mok_get_event(handle, 1, nullptr, nullptr); }

char *mok_get_events(mok_handle *handle, int count, int *status) {
  return universal_mok_get_event(handle, count, status, nullptr);
}

char *mok_get_event_package(mok_handle *handle, int count, int *status) {
  return universal_mok_get_event(handle, count, status, nullptr);
}

char *mok_get_event_list(mok_handle *handle, int count, int *status) {
  if (handle && handle->em && handle->em->get_many) handle->em->get_many(handle, count);
  if (status) *status = MOK_NO_EVENT;
  return nullptr;
}

// Fails on every call and only logs a pointer to the callback interface.
int mok_get_event_notify(void) {
  ED_TRACE(ED_WNG, MODULE, "Function NOT supported - see mok_register_callback");
  return -1;
}

}  // extern "C"
