/*
 * Appends events to the ring and brings them to storage. cache_append_event_l gathers them in wbuf
 * and drops the oldest stored events when space runs out; cache_sync then writes the gathered
 * bytes at tail_to_write, followed by the header. A failed sync is repeated once on a reopened
 * file, and a second failure gives up the buffer and counts its events as discarded. A memory
 * cache uses the same wbuf, but its sync moves the bytes behind the unread events in buf.
 */
#include <cstring>

#include "event_delivery/cache/internal/CacheRing.h"
#include "event_delivery/cache/SysFile.h"
#include "event_delivery/lib/Diagnostics.h"
#include "event_delivery/lib/Memory.h"

using namespace event_delivery::cache;

namespace {

long countEvents(const char *bytes, long length) {
  long events = 0;
  for (long i = 0; i < length; ++i) events += bytes[i] == SEPARATOR;
  return events;
}

// Writes the write buffer into the ring of the file; false on a seek or write error.
bool writeBuffer(event_cache &cache) {
  long first = cache.bytes_to_write;
  // Splits a write that crosses the end: with maxsz 1000 and tail_to_write 900, 300 bytes become
  // 100 at 900 and 200 at 54, and the tail ends at 254.
  if (cache.tail_to_write + first > cache.maxsz) first = cache.maxsz - cache.tail_to_write;
  if (sys_write_at(cache.fd, cache.wbuf, first, cache.tail_to_write) != first) {
    ED_TRACE(ED_ERR, MODULE, "cache_sync(): 1. seek and write failed");
    return false;
  }
  long rest = cache.bytes_to_write - first;
  if (rest > 0 && sys_write_at(cache.fd, cache.wbuf + first, rest, CACHE_HEADER_SIZE) != rest) {
    ED_TRACE(ED_ERR, MODULE, "cache_sync(): 2. seek and write failed");
    return false;
  }
  if (!cache.head) cache.head = CACHE_HEADER_SIZE;
  // Moved only after both writes went through, so a retry puts the same bytes in the same place.
  cache.tail = ringAdvance(cache, cache.tail_to_write, cache.bytes_to_write);
  return true;
}

// Gives up the write buffer after a sync failed twice, and says so.
void discardBuffer(event_cache &cache) {
  long events = countEvents(cache.wbuf, cache.bytes_to_write);
  cache.discarded_events += events;
  cache.discarded_bytes += cache.bytes_to_write;
  ED_TRACE(ED_WNG, MODULE, "cache_sync(): write failed twice; %ld events (%ld bytes) lost", events,
           static_cast<long>(cache.bytes_to_write));
  cache.bytes_to_write = 0;
  cache.tail_to_write = cache.tail;
  // A head set by these appends names no event on disk.
  if (cache.head == cache.tail && ringUsed(cache) == 0) cache.head = 0;
}

}  // namespace

extern "C" {

// Bytes waiting in wbuf are not subtracted; the append does that itself. With maxsz 1000, head 300
// and tail 700 the result is 300 + 246 = 546; with head 700 and tail 300 it is 400.
int cache_free_space(const event_cache *cache) {
  if (!cache->head) return cache->maxsz - CACHE_HEADER_SIZE;
  if (cache->head < cache->tail) return (cache->maxsz - cache->tail) + (cache->head - CACHE_HEADER_SIZE);
  if (cache->tail < cache->head) return cache->head - cache->tail;
  return cache->head == CACHE_HEADER_SIZE ? cache->maxsz - CACHE_HEADER_SIZE : 0;
}

int cache_append_event_l(event_cache *cache, const char *text, int length) {
  if (!cache || !text || length <= 0) return 0;
  const long ring = cache->maxsz - CACHE_HEADER_SIZE;
  if (length > CACHE_MAX_EVENT) return 0;
  if (length > ring - 1) {
    ED_TRACE(ED_ERR, MODULE, "Event of len %d is larger than %ld", length, ring);
    return 0;
  }
  // The ring keeps one byte free, so that a full ring never reads as an empty one.
  long dropped = 0, droppedBytes = 0;
  // Equality also makes room, which keeps the one byte free: 100 free bytes take an event of 99
  // but not of 100.
  while (cache_free_space(cache) - cache->bytes_to_write <= length && cache->head) {
    int before = cache->head;
    long used = ringUsed(*cache);
    if (!cache_step_file(cache)) break;
    ++dropped;
    // The step does not report its size, so the drop is measured by how much the used space
    // shrank.
    droppedBytes += used - ringUsed(*cache);
    if (cache->head == before) break;
  }
  if (dropped) {
    cache->dropped_events += dropped;
    cache->dropped_bytes += droppedBytes;
    ED_TRACE(ED_WNG, MODULE, "cache full: %ld oldest events (%ld bytes) dropped", dropped, droppedBytes);
  }
  if (cache_free_space(cache) - cache->bytes_to_write <= length) return 0;
  if (!cache->wbuf) cache->wbuf = static_cast<char *>(doMalloc(CACHE_BUFFER_SIZE));
  // Flushes the earlier events when the buffer cannot take this one as well.
  if (CACHE_BUFFER_SIZE - cache->bytes_to_write < length && !cache_sync(cache, 0)) return 0;
  // The tail comes first because an empty cache takes its head from it. tail_to_write is fixed
  // only while wbuf is empty, since all pending bytes are written in one run from there.
  if (!cache->tail) cache->tail = CACHE_HEADER_SIZE;
  if (!cache->head) cache->head = cache->tail;
  if (!cache->bytes_to_write) cache->tail_to_write = cache->tail;
  memcpy(cache->wbuf + cache->bytes_to_write, text, length);
  cache->bytes_to_write += length;
  return 1;
}

int cache_append_event(event_cache *cache, const char *text) {
  return text ? cache_append_event_l(cache, text, static_cast<int>(strlen(text))) : 0;
}

// The memory ring is kept in order in the read buffer, from offset 54 on.
int cache_sync_buffer(event_cache *cache) {
  long consumed = cache->curr_pos - cache->buf;
  long unread = cache->bytes_read - consumed;
  if (unread > 0 && consumed) memmove(cache->buf, cache->curr_pos, unread);
  if (unread < 0) unread = 0;
  cache->curr_pos = cache->buf;
  if (cache->bytes_to_write && unread + cache->bytes_to_write <= cache->maxsz - CACHE_HEADER_SIZE) {
    memcpy(cache->buf + unread, cache->wbuf, cache->bytes_to_write);
    unread += cache->bytes_to_write;
  }
  cache->bytes_to_write = 0;
  cache->bytes_read = static_cast<int>(unread);
  if (unread) {
    // Offsets are renumbered as if the events began right behind a header: 300 unread bytes give
    // head 54 and tail 354.
    cache->head = cache->head_at_read = CACHE_HEADER_SIZE;
    cache->tail = static_cast<int>(CACHE_HEADER_SIZE + unread);
  } else {
    cache->head = 0;
  }
  cache->tail_to_write = cache->tail;
  cache->buf[cache->bytes_read] = 0;
  return 1;
}

int cache_sync(event_cache *cache, int retry) {
  if (!cache) return 0;
  if (!cache->persistence) return cache_sync_buffer(cache);
  bool ok = true;
  if (cache->fd < 0 || retry) ok = cache_reopen_file_f(cache) == 1;
  if (ok && cache->bytes_to_write) ok = writeBuffer(*cache);
  // The header follows the data, so it does not point to events whose write failed.
  if (ok && !writeHeader(*cache)) {
    ED_TRACE(ED_ERR, MODULE, "cache_sync(): 3. seek and write failed");
    ok = false;
  }
  if (ok) {
    cache->bytes_to_write = 0;
    cache->tail_to_write = cache->tail;
    return 1;
  }
  // The second call has `retry` set, so it reopens the file and cannot recurse further.
  if (!retry) return cache_sync(cache, 1);
  discardBuffer(*cache);
  return 0;
}

int cache_truncate(event_cache *cache) {
  if (!cache) return 0;
  if (cache->persistence && (cache->fd < 0 || sys_truncate(cache->fd, 0) != 0)) return 0;
  cache->head = cache->tail = cache->tail_on_open = cache->head_at_read = 0;
  cache->bytes_read = cache->tail_to_write = cache->bytes_to_write = 0;
  // The header went with the file's content, so the next sync has to write it again. Pending bytes
  // are dropped too.
  cache->written_maxsz = -1;
  cache->curr_pos = cache->buf;
  if (cache->buf) cache->buf[0] = 0;
  return 1;
}

int cache_will_wrap(event_cache *cache, int length) {
  long position = (cache->curr_pos - cache->buf) + CACHE_HEADER_SIZE;
  // The part that does not fit before the end is compared with the read position: with maxsz 1000,
  // tail_to_write 950 and length 200, 150 bytes are left over, and a position of 94 gives 1.
  if (cache->maxsz - cache->tail_to_write < length && position < length + cache->tail_to_write - cache->maxsz)
    return 1;
  return cache->tail < cache->head && position < length + cache->tail;
}

}  // extern "C"
