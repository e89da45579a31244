/*
 * Connects a handle to its cache and transport. em_create fixes the outgoing route by storing
 * function pointers: put and get go to the cache or to the transport controller, while get_many
 * goes to the transport either way. Arriving events are handed to a process function instead:
 * em_put_cache_f, which stores them in the cache, or em_call_api, which passes them to the
 * registered callbacks.
 */
#include "event_delivery/cache/CacheController.h"
#include "event_delivery/lib/ClientInterface.h"
#include "event_delivery/lib/Diagnostics.h"
#include "event_delivery/lib/Memory.h"
#include "event_delivery/transport/TransportController.h"

namespace {
constexpr const char *MODULE = "ed_agent_comm";
}  // namespace

extern "C" {

event_manager *em_create(mok_handle *handle, int cached) {
  auto *manager = static_cast<event_manager *>(doCalloc(1, sizeof(event_manager)));
  manager->maxCount = 1;
  manager->handle = handle;
  manager->cache_in_use = cached ? 1 : 0;
  if (cached) {
    manager->put = em_put_cache_f;
    manager->get = em_get_cache_f;
    manager->get_many = tc_get_many_f;
  } else {
    manager->put = tc_put_f;
    manager->get = tc_get_f;
    manager->get_many = tc_get_many_f;
  }
  return manager;
}

void em_destroy(event_manager *manager) { doFree(manager); }

// The internal callback is asked first, with length 0; the registered one runs only when the
// internal one is absent or returns a negative value. The result is length once either accepts,
// otherwise -1.
int em_call_api(mok_handle *handle, const char *event, int length) {
  if (!handle || !handle->em) return -1;
  event_manager *manager = handle->em;
  char *text = const_cast<char *>(event);
  if (manager->internal_callback && manager->internal_callback(handle, text, 0) >= 0) return length;
  if (manager->callback && manager->callback(handle, text, length) >= 0) return length;
  return -1;
}

int em_put_cache_f(mok_handle *handle, const char *text, int length) {
  if (!handle || !handle->em || !handle->em->handle) return -1;
  return cc_put_l(handle->cache.pCC, text, length);
}

char *em_get_cache_f(mok_handle *handle, int size, int *length) {
  if (length) *length = 0;
  if (!handle || !handle->em || !handle->em->handle) return nullptr;
  return cc_get(handle->cache.pCC, size, length);
}

int ed_start(mok_handle *handle) {
  if (!handle) {
    ED_TRACE(ED_ERR, MODULE, "null pTHC");
    return -1;
  }
  if (handle->type == MOK_RECEIVE && handle->cache.pCC && handle->tc) {
    // The process function is set before the receiver starts, so that the first event to arrive
    // already has a destination.
    TC_setProcess(handle->tc, em_put_cache_f);
    TC_start_receiver(handle);
  }
  return 1;
}

int ed_commit(mok_handle *handle) {
  if (!handle || !handle->cache.pCC) return 1;
  // A sending handle and a handle without a cache have nothing to commit here, which counts as
  // success.
  if (TC_current_delivery_type(handle) == TD_SEND) return 1;
  return cc_commit(handle->cache.pCC);
}

int universal_mok_register_callback(mok_handle *handle, mok_callback callback) {
  if (!handle) {
    ED_TRACE(ED_ERR, MODULE, "universal_mok_register_callback NULL pTHC!!");
    return -1;
  }
  handle->em->callback = callback;
  // With a cache the callback is fed from the cache; without one it is fed by the transport, whose
  // receiver is started only now.
  if (handle->cache.pCC) return cc_setProcessFunction(handle->cache.pCC, em_call_api) != 0 ? -1 : 0;
  TC_setProcess(handle->tc, em_call_api);
  TC_start_receiver(handle);
  return 0;
}

int mok_register_callback(mok_handle *handle, mok_callback callback) {
  // A null handle passes this test so that the next function reports it and returns -1; a send
  // handle gets 0 although nothing is registered.
  if (handle && handle->type != MOK_RECEIVE) {
    ED_TRACE(ED_WNG, MODULE, "callback not appropriate for send mode");
    return 0;
  }
  return universal_mok_register_callback(handle, callback);
}

}  // extern "C"
