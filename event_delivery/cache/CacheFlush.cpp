/*
 * Empties a cache file, either through the handle's current transport or into a callback. Both
 * routes open the file as the handle's own cache, which must be closed beforehand, and read, step
 * and sync event by event, pausing as the flush rate demands. They end by truncating an emptied
 * file and putting the cache back to its closed state. The in_flush_events flag stops a second
 * flush on the same handle from starting meanwhile.
 */
#include <cstring>

#include "event_delivery/cache/CacheController.h"
#include "event_delivery/lib/Diagnostics.h"
#include "event_delivery/lib/Memory.h"

namespace {

constexpr const char *MODULE = "ed_cache_controller";

// Zero events means no pacing; the pause is in seconds.
struct Pacing {
  int events;
  int pause;
};

// Steps over the current event and syncs; false when either fails.
bool stepCache(event_cache &cache) { return cache_step_file(&cache) && cache_sync(&cache, 0); }

// Sleeps after every paced number of events.
void pace(const Pacing &pacing, int sent) {
  // With 2 events per pause it sleeps after the 2nd, 4th and 6th.
  if (pacing.events > 0 && sent > 0 && sent % pacing.events == 0) ed_sleep(pacing.pause, 0);
}

// A handle without a usable transport gives 0, which the callers count as not sent, just like a
// failed send.
int sendBytes(mok_handle *handle, const char *bytes, int length) {
  Transport *transport = handle->current;
  if (!transport || !transport->send) return 0;
  TransportData *data = newTransportData();
  setTransportData_wnull(data, bytes, length);
  int rc = transport->send(transport->info, data);
  destroyTransportData(data);
  return rc;
}

// Returns the number of accepted sends, or -3 in place of the count when stepping fails.
int flush_one_at_a_time(mok_handle *handle, const Pacing &pacing) {
  event_cache &cache = handle->cache;
  int sent = 0;
  while (!cache_is_empty(&cache) && !cache_done_with_ev_cached_at_open(&cache)) {
    char *event = nullptr;
    int length = 0;
    if (!cache_get_curr_event(&cache, &event, &length)) break;
    if (sendBytes(handle, event, length) > 0) ++sent;
    doFree(event);
    if (!stepCache(cache)) return -3;
    pace(pacing, sent);
  }
  return sent;
}

// The byte buffer is kept, as one allocation serves the whole flush.
void clearPacket(flush_packet &packet) {
  packet.used = 0;
  packet.events = 0;
}

// Fills the packet with whole events, stepping over each; -1 when a step fails. An event
// that does not fit an empty packet is left in `alone`.
int makePacket(event_cache &cache, flush_packet &packet, const Pacing &pacing, char *&alone, int &aloneLength) {
  clearPacket(packet);
  alone = nullptr;
  // The pacing limit also bounds a packet: at a rate of 120 it holds at most 2 events, and one
  // pause follows it.
  while (!cache_is_empty(&cache) && (pacing.events <= 0 || packet.events < pacing.events)) {
    char *event = nullptr;
    int length = 0;
    if (!cache_get_curr_event(&cache, &event, &length)) break;
    // The sum must stay below the capacity. With 100 bytes of capacity and 60 used, an event of 38
    // fits (99) and one of 39 does not (100).
    if (packet.used + length + 1 >= packet.capacity) {
      if (packet.used) {
        // The event has not been stepped over, so it is read again as the first of the next
        // packet.
        doFree(event);
        break;
      }
      // The packet stays empty here, so the oversized event travels by itself and order is kept.
      alone = event;
      aloneLength = length;
      return stepCache(cache) ? 0 : -1;
    }
    memcpy(packet.bytes + packet.used, event, length);
    packet.used += length;
    ++packet.events;
    doFree(event);
    if (!stepCache(cache)) return -1;
  }
  return 0;
}

// Sends the packet (or the lone event): the events sent.
int submitPacket(mok_handle *handle, const flush_packet &packet, char *alone, int aloneLength) {
  if (alone) return sendBytes(handle, alone, aloneLength) > 0 ? 1 : 0;
  // A packet succeeds or fails as a whole, so its events are counted together or not at all.
  return packet.used && sendBytes(handle, packet.bytes, packet.used) > 0 ? packet.events : 0;
}

int flush_many_at_a_time(mok_handle *handle, const Pacing &pacing) {
  flush_packet packet{handle->config->maxPacketSize, 0, 0, nullptr};
  // The caller comes here for any non-zero packet size, so a negative one ends with -2 before the
  // allocation.
  if (packet.capacity <= 0) return -2;
  packet.bytes = static_cast<char *>(doMalloc(packet.capacity));
  int sent = 0;
  for (;;) {
    char *alone = nullptr;
    int aloneLength = 0;
    int rc = makePacket(handle->cache, packet, pacing, alone, aloneLength);
    if (rc < 0) {
      // The failure code replaces the count, even if earlier packets went out.
      sent = rc;
      break;
    }
    // No packet and no lone event means that nothing more could be read, which ends the flush.
    if (!packet.used && !alone) break;
    int events = submitPacket(handle, packet, alone, aloneLength);
    doFree(alone);
    sent += events;
    if (pacing.events > 0 && events) ed_sleep(pacing.pause, 0);
  }
  doFree(packet.bytes);
  return sent;
}

// Opens the cache file to flush; false when it cannot be.
bool openForFlush(mok_handle *handle, const char *path) {
  // The flush borrows the handle's cache, so it refuses to start while that is open or another
  // flush is running.
  if (handle->in_flush_events || cache_is_open(&handle->cache)) return false;
  handle->in_flush_events = 1;
  mok_buffer_init(handle->config);
  if (!path) path = handle->config->buffer_path;
  if (!cache_open_file(&handle->cache, path, handle->config->max_size, 1)) {
    handle->in_flush_events = 0;
    return false;
  }
  return true;
}

// Constructing again after the destructor leaves a closed cache that a later open can use.
void closeAfterFlush(mok_handle *handle) {
  cache_destructor(&handle->cache);
  cache_constructor(&handle->cache);
  handle->in_flush_events = 0;
}

Pacing pacingOf(const mok_handle *handle) {
  Pacing pacing{};
  flushRate(handle->config->flush_rate, &pacing.events, &pacing.pause);
  return pacing;
}

}  // namespace

extern "C" {

// Below 60 a minute, single events are spaced out: a rate of 20 gives 1 event and 3 seconds. From
// 60 on, the pause is one second and the events are rounded: 100 gives 130 / 60 = 2.
void flushRate(int rate, int *events, int *pause_seconds) {
  if (rate < 1) {
    *events = *pause_seconds = 0;
  } else if (rate < 60) {
    *events = 1;
    *pause_seconds = cc_flush_period(rate);
  } else {
    *events = (rate + 30) / 60;
    *pause_seconds = 1;
  }
}

int mok_flush_events_from_file(mok_handle *handle, const char *path) {
  if (!handle || !handle->config || !openForFlush(handle, path)) return -1;
  Pacing pacing = pacingOf(handle);
  int sent = handle->config->maxPacketSize ? flush_many_at_a_time(handle, pacing) : flush_one_at_a_time(handle, pacing);
  ED_TRACE(ED_TR0, MODULE, "flushed %d events", sent);
  // The file is left alone unless something was sent; an emptied one is truncated, and one with
  // events left is brought to the configured size.
  if (sent > 0) {
    if (cache_is_empty(&handle->cache)) cache_truncate(&handle->cache);
    else if (cache_max_size(&handle->cache) != handle->config->max_size)
      cache_resize_file(&handle->cache, handle->config->max_size);
  }
  closeAfterFlush(handle);
  return sent;
}

// Returns 1 when the flush could not start and 2 when the callback refused an event.
int mok_flush_events_from_file2(mok_handle *handle, const char *path, flush_callback callback, void *user) {
  if (!handle || !handle->config || !callback || !openForFlush(handle, path)) return 1;
  Pacing pacing = pacingOf(handle);
  event_cache &cache = handle->cache;
  int rc = 0, taken = 0;
  while (!cache_is_empty(&cache)) {
    char *event = nullptr;
    int length = 0;
    if (!cache_get_curr_event(&cache, &event, &length)) break;
    int accepted = callback(event, length, user);
    doFree(event);
    // A refused event is not stepped over, so it stays current and ends the loop.
    if (!accepted) {
      rc = 2;
      break;
    }
    if (!stepCache(cache)) break;
    pace(pacing, ++taken);
  }
  if (cache_is_empty(&cache)) cache_truncate(&cache);
  closeAfterFlush(handle);
  return rc;
}

}  // extern "C"
