/*
 * Puts submitted events into a handle's event cache and lets a sender take them out again. A
 * controller is created, initialised so that its locks exist, given a handle by its owner, opened,
 * and started by setting the process function. Appends, reads and commits share the cache under
 * the controller's lock; an append that would disturb the region being read also takes the wrap
 * lock, and takes it first. While the connection is down, the cache filters may discard events
 * before they are stored.
 */
#include "event_delivery/cache/CacheController.h"

#include <cstring>

#include "event_delivery/cache/internal/CacheRing.h"
#include "event_delivery/lib/Diagnostics.h"
#include "event_delivery/lib/Filter.h"
#include "event_delivery/lib/Memory.h"

using event_delivery::cache::SEPARATOR;

namespace {

constexpr const char *MODULE = "ed_cache_controller";

// Reads the state under the lock, so it must not be called by code that already holds it.
int stateOf(cache_controller *controller) {
  takeLock(controller->lock);
  int state = controller->state;
  releaseLock(controller->lock);
  return state;
}

// An event discarded by the cache filters, taken from its UTF-8 form to the local code set.
bool cacheFiltersDiscard(mok_handle *handle, const char *event, int length) {
  long local = 0;
  // The conversion may fill twice the event's length, and one byte more holds the terminator: 10
  // bytes of UTF-8 get a buffer of 21.
  auto *text = static_cast<char *>(doMalloc(2 * static_cast<size_t>(length) + 1));
  local = ors_from_utf8(handle->local_cs, event, length, text, 2L * length);
  text[local] = 0;
  bool discard = common_filter_event_l(handle, text, local, FILTER_CACHE) == 1;
  doFree(text);
  return discard;
}

}  // namespace

extern "C" {

// The zeroed allocation leaves handle, process function and locks null. The connection counts as
// available from the start, so the cache filters are skipped until that changes.
cache_controller *cc_create(void) {
  auto *controller = static_cast<cache_controller *>(doCalloc(1, sizeof(cache_controller)));
  controller->state = CC_STOPPED;
  controller->connectionAvailable = 1;
  ED_TRACE(ED_TR1, MODULE, "cacche controller: created");
  return controller;
}

int cc_init(cache_controller *controller) {
  if (!controller) return -1;
  controller->lock = createLock("cache controller lock");
  controller->wrap_lock = createLock("cache controller wrap lock");
  controller->arrival = createCondition();
  return 0;
}

int cc_open(cache_controller *controller) {
  if (!controller || !controller->handle) return -1;
  mok_handle *handle = controller->handle;
  agent_config *config = handle->config;
  if (!config->initialized) mok_buffer_init(config);
  event_cache *cache = &handle->cache;
  takeLock(controller->lock);
  int rc = 0;
  // With persistence, an open cache is good enough only if it is open on the configured path;
  // otherwise the file is opened anew.
  bool open = cache_is_open(cache) && (!config->persistence || (cache->file_path && config->buffer_path &&
                                                                strcmp(cache->file_path, config->buffer_path) == 0));
  if (!open) {
    cache->persistence = config->persistence;
    if (!cache_open_file(cache, config->buffer_path, config->max_size, config->persistence)) {
      ED_TRACE(ED_ERR, MODULE, "cache controller: Opening cache failed %s:%ld:%d.",
               config->buffer_path ? config->buffer_path : "", static_cast<long>(config->max_size),
               static_cast<int>(config->persistence));
      rc = -1;
    }
  }
  releaseLock(controller->lock);
  return rc;
}

// The function is stored before the start, so the send thread finds it in place; the result is
// that of cc_start.
int cc_setProcessFunction(cache_controller *controller, em_put_function process) {
  if (!controller) return -1;
  takeLock(controller->lock);
  controller->process = process;
  releaseLock(controller->lock);
  return cc_start(controller);
}

int cc_stop(cache_controller *controller) {
  if (!controller) return -1;
  takeLock(controller->lock);
  // A controller that is already stopped gets no request, so this call leaves none behind for a
  // later start.
  if (controller->state != CC_STOPPED) controller->stop_request = 1;
  releaseLock(controller->lock);
  while (stateOf(controller) != CC_STOPPED) doSleepMs(100000);
  return 0;
}

int cc_stop_requested(cache_controller *controller) {
  if (!controller) return 0;
  takeLock(controller->lock);
  int requested = controller->stop_request;
  releaseLock(controller->lock);
  return requested;
}

// The order matters: the send thread must have stopped before its locks go, and the commit still
// needs the lock. The handle and its cache are not freed here.
int cc_destroy(cache_controller *controller) {
  if (!controller) return -1;
  cc_stop(controller);
  if (controller->handle && cache_is_open(&controller->handle->cache)) cc_commit(controller);
  destroyLock(controller->lock);
  destroyLock(controller->wrap_lock);
  destroyCondition(controller->arrival);
  doFree(controller);
  return 0;
}

// Looks at the first event alone and closes the gap in place. With "A", 0x01, "B", 0x01 and A
// discarded, two bytes move to the front and the length drops from 4 to 2.
int if_filter_events(mok_handle *handle, char *text, int *length) {
  const char *end = static_cast<const char *>(memchr(text, SEPARATOR, *length));
  int size = end ? static_cast<int>(end - text + 1) : *length;
  if (!cacheFiltersDiscard(handle, text, size)) return 0;
  ED_TRACE(ED_TR2, MODULE, "discard... shift.");
  memmove(text, text + size, *length - size);
  *length -= size;
  return 1;
}

// Answers in the opposite sense to the helper: 0 for a discarded event, 1 for one to keep. The
// event must be zero-terminated, since its length is measured here.
int filter_callback(const char *event, int, void *handle) {
  return cacheFiltersDiscard(static_cast<mok_handle *>(handle), event, static_cast<int>(strlen(event))) ? 0 : 1;
}

// Returns the bytes stored, even when a later event failed; 0 when the filters discarded
// everything; otherwise -1, which includes an empty text.
int cc_put_l(cache_controller *controller, const char *text, int length) {
  if (!controller || !controller->handle || !text) return -1;
  mok_handle *handle = controller->handle;
  event_cache *cache = &handle->cache;
  if (!cache_is_open(cache)) {
    ED_TRACE(ED_ERR, MODULE, "cache is not open for cc_put");
    return -1;
  }
  // Works on a copy because filtering shifts the remaining events in place and the caller's text
  // is constant.
  auto *events = static_cast<char *>(doMalloc(length + 1));
  memcpy(events, text, length);
  int remaining = length, stored = 0, discarded = 0;
  char *at = events;
  while (remaining > 0) {
    const char *end = static_cast<const char *>(memchr(at, SEPARATOR, remaining));
    int size = end ? static_cast<int>(end - at + 1) : remaining;
    // The common case, a connection and an append that neither wraps into the region being
    // read nor drops the oldest events, takes the lock once.
    takeLock(controller->lock);
    bool available = controller->connectionAvailable != 0;
    // Bytes still to be written count as used. With 100 free and 60 pending, an event of 39 bytes
    // goes in directly, while one of 40 takes the slower path.
    bool wraps = cache_will_wrap(cache, size) || cache_free_space(cache) - cache->bytes_to_write <= size;
    bool direct = available && !wraps;
    int appended = direct && cache_append_event_l(cache, at, size);
    int synced = appended && cache_sync(cache, 0);
    releaseLock(controller->lock);
    if (!direct) {
      if (!available) {
        ED_TRACE(ED_WNG, MODULE, "connection NOT available - filter cache being evaluated.");
        // After a discard the next event already lies at the same position and the remaining count
        // is reduced, so the loop continues without advancing.
        if (if_filter_events(handle, at, &remaining)) {
          ED_TRACE(ED_TR1, MODULE, "FILTEREDcache");
          ++discarded;
          continue;
        }
      }
      // An append that wraps into the region being read, or drops the oldest events, waits
      // for the send in progress.
      takeLock(controller->lock);
      // Worked out again because the lock was released in between, and a read may have made room.
      wraps = cache_will_wrap(cache, size) || cache_free_space(cache) - cache->bytes_to_write <= size;
      // Counted before waiting, so that a holder of the wrap lock can see that an append is queued
      // behind it.
      controller->wrap_waiters += wraps;
      releaseLock(controller->lock);
      // Taken while the main lock is free. Waiting for it with the main lock held would deadlock
      // against a holder that needs the main lock next.
      if (wraps) takeLock(controller->wrap_lock);
      takeLock(controller->lock);
      controller->wrap_waiters -= wraps;
      appended = cache_append_event_l(cache, at, size);
      synced = appended && cache_sync(cache, 0);
      releaseLock(controller->lock);
      if (wraps) releaseLock(controller->wrap_lock);
    }
    if (!appended || !synced) {
      ED_TRACE(ED_ERR, MODULE, "write to cache unsuccessful append:sync [%d:%d]", appended, synced);
      break;
    }
    stored += size;
    at += size;
    remaining -= size;
  }
  doFree(events);
  // One signal covers the whole call, and none is sent when nothing was stored.
  if (stored) signalCondition(controller->arrival);
  if (stored) return stored;
  return discarded && remaining == 0 ? 0 : -1;
}

int cc_put(cache_controller *controller, const char *text) {
  return text ? cc_put_l(controller, text, static_cast<int>(strlen(text))) : -1;
}

// A positive size asks for a packet of up to that size, and zero or less for a single event. The
// text is not freed here.
char *cc_get(cache_controller *controller, int size, int *length) {
  if (length) *length = 0;
  if (!controller || !controller->handle) return nullptr;
  event_cache *cache = &controller->handle->cache;
  if (size < 0) ED_TRACE(ED_WNG, MODULE, "cc_get packet size is < 0!!!");
  takeLock(controller->lock);
  char *text = nullptr;
  int taken = 0;
  int got = size > 0 ? cache_get_curr_packet(cache, size, &text, &taken) : cache_get_curr_event(cache, &text, &taken);
  // Reading and stepping share one hold of the lock, so no other reader can take the same bytes in
  // between.
  if (got) cache_step_file_s(cache, taken);
  releaseLock(controller->lock);
  if (length) *length = taken;
  return got ? text : nullptr;
}

// Pass 0 for lock when the controller's lock is already held. The file is truncated only once the
// cache is empty, so unread events survive a commit.
int cc_commit_cache(cache_controller *controller, int lock) {
  if (!controller || !controller->handle) return 0;
  event_cache *cache = &controller->handle->cache;
  if (lock) takeLock(controller->lock);
  int ok = cache_sync(cache, 0);
  if (ok) {
    if (cache_is_empty(cache)) {
      cache_truncate(cache);
      ED_TRACE(ED_TR2, MODULE, "cache_committed");
    }
  } else {
    ED_TRACE(ED_WNG, MODULE, "cc_commit_cache: failed - will reset internal memory buffer ");
    cache_buffer_reset(cache);
  }
  if (lock) releaseLock(controller->lock);
  return ok;
}

int cc_commit(cache_controller *controller) { return cc_commit_cache(controller, 1); }

int cc_is_flushing(cache_controller *controller) {
  if (!controller || !controller->handle) return 0;
  takeLock(controller->lock);
  int flushing = cache_is_empty(&controller->handle->cache) ? 0 : controller->connectionAvailable;
  releaseLock(controller->lock);
  return flushing;
}

int cc_flush_period(int rate) {
  if (rate <= 0) return 0;
  if (rate >= 60) return 1;
  // Doubling before the division does the rounding: a rate of 40 gives 120 / 40 = 3, plus 1 is 4,
  // halved is 2 seconds; a rate of 25 gives 4, then 5, then 2.
  return (120 / rate + 1) / 2;  // 60 / rate to the nearest whole second
}

}  // extern "C"
