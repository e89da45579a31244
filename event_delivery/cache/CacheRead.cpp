/*
 * Hands out copies of the events at the head of the ring and moves the head past them. Getting and
 * stepping are separate calls, so an event whose sending failed can be fetched again. Both work on
 * a window of the ring in buf, where curr_pos stands for the head: get_events_from_source refills
 * the window, and cache_step_results moves head and curr_pos together. NULs, and text that still
 * lacks a separator after a refill, count as damage and are skipped.
 */
#include <cstring>

#include "event_delivery/cache/internal/CacheRing.h"
#include "event_delivery/cache/SysFile.h"
#include "event_delivery/lib/Diagnostics.h"
#include "event_delivery/lib/Memory.h"

using namespace event_delivery::cache;

namespace {

long bufferCapacity(const event_cache &cache) { return cache.persistence ? static_cast<long>(CACHE_BUFFER_SIZE) : cache.maxsz; }

// bytes_read counts from the start of buf, consumed bytes included: 500 read with curr_pos 120 in
// leaves 380. A step past the window makes this negative, which is why callers test for more than
// zero.
long unreadBytes(const event_cache &cache) { return cache.bytes_read - (cache.curr_pos - cache.buf); }

// The bytes from the current position up to the first NUL: a NUL in the ring marks damage.
long intactBytes(const event_cache &cache) {
  long unread = unreadBytes(cache);
  return unread > 0 ? static_cast<long>(strnlen(cache.curr_pos, unread)) : 0;
}

// The separator ending the current event, or null when the buffer holds none.
char *currentEnd(const event_cache &cache) {
  long intact = intactBytes(cache);
  return intact > 0 ? static_cast<char *>(memchr(cache.curr_pos, SEPARATOR, intact)) : nullptr;
}

char *copyOf(const char *from, long length) {
  // The caller owns the copy. Its closing NUL is not part of the reported length.
  auto *copy = static_cast<char *>(doMalloc(length + 1));
  memcpy(copy, from, length);
  copy[length] = 0;
  return copy;
}

// Skips what lies at the current position without a separator: a text fragment up to the
// first NUL (or all of it), or a run of NULs. The read buffer is emptied.
void skipDamage(event_cache &cache) {
  long unread = unreadBytes(cache);
  if (unread <= 0) return;
  long fragment = static_cast<long>(strnlen(cache.curr_pos, unread));
  if (fragment) {
    ED_TRACE(ED_WNG, MODULE, "Moving head pointer %d positions ", static_cast<int>(fragment));
    cache_step_results(cache, fragment);
  } else {
    long nuls = 0;
    while (nuls < unread && cache.curr_pos[nuls] == 0) ++nuls;
    ED_TRACE(ED_WNG, MODULE, "Removed extra %d NULLS from cache ", static_cast<int>(nuls));
    cache_step_results(cache, nuls);
  }
  // Makes the next call read afresh from the new head. A memory cache has no other copy of its
  // events, so its buffer is left alone.
  if (cache.head && cache.persistence) cache_buffer_reset(&cache);
}

// Finds the current event, filling the buffer from the file when needed, and steps over empty
// events and damage; the separator ending it, or null when there is no event.
char *findCurrent(event_cache &cache) {
  while (cache.head) {
    char *end = currentEnd(cache);
    // A missing separator may only mean that the event runs past the window, so more is fetched
    // before the bytes are treated as damage.
    if (!end && cache.persistence && get_events_from_source(cache)) end = currentEnd(cache);
    if (!end) {
      skipDamage(cache);
      return nullptr;
    }
    if (end != cache.curr_pos) return end;
    // A separator right at the current position is an empty event of one byte.
    cache_step_results(cache, 1);
  }
  return nullptr;
}

}  // namespace

namespace event_delivery::cache {

long get_events_from_source(event_cache &cache) {
  long consumed = cache.curr_pos - cache.buf;
  long unread = unreadBytes(cache);
  const long capacity = bufferCapacity(cache);
  if (consumed) {
    if (unread > 0) memmove(cache.buf, cache.curr_pos, unread);
    // buf now begins at the old curr_pos, so the ring offset it stands for moves along.
    cache.head_at_read = ringAdvance(cache, cache.head_at_read, consumed);
    cache.bytes_read = static_cast<int>(unread > 0 ? unread : 0);
    cache.curr_pos = cache.buf;
  }
  // Pending bytes are not in the file yet; the sync writes them and moves the tail that bounds the
  // read below.
  if (cache.bytes_to_write && !cache_sync(&cache, 0)) {
    ED_TRACE(ED_ERR, MODULE, "get_events_from_file(): synching w/ disk failed.");
    return 0;
  }
  // With 700 bytes in the ring and 200 already in the window, up to 500 remain, and they are read
  // from 200 past the head. This holds because curr_pos is back at the start of buf.
  long pending = ringUsed(cache) - cache.bytes_read;
  long room = capacity - cache.bytes_read;
  long n = pending < room ? pending : room;
  if (n <= 0) return 0;
  long offset = ringAdvance(cache, cache.head, cache.bytes_read);
  if (!readRing(cache, offset, cache.buf + cache.bytes_read, n)) {
    // A fresh descriptor and an empty window let the next call start again at the head.
    cache_reopen_file_f(&cache);
    cache_buffer_reset(&cache);
    return 0;
  }
  cache.bytes_read += static_cast<int>(n);
  cache.buf[cache.bytes_read] = 0;
  return n;
}

int cache_step_results(event_cache &cache, long n) {
  // Events in a memory cache lie in order, so its head only grows until cache_sync_buffer sets it
  // back.
  cache.head = cache.persistence ? ringAdvance(cache, cache.head, n) : static_cast<int>(cache.head + n);
  cache.curr_pos += n;
  // The stored events are used up but more wait in the write buffer. Syncing before the comparison
  // below moves the tail on, so the cache is not declared empty too early.
  if (cache.head == cache.tail && cache.persistence && cache.bytes_to_write) {
    cache_sync(&cache, 0);
    get_events_from_source(cache);
  }
  // A zero head means empty. The tail stays, and the next append continues from it.
  if (cache.head == cache.tail) cache.head = 0;
  if (!cache.head || cache.head == cache.tail_on_open) cache.tail_on_open = 0;
  ++cache.curr_step_no;
  if (!cache.head) {
    ED_TRACE(ED_TR1, MODULE, "Cache has been exhausted!!");
    cache.bytes_read = 0;
    cache.curr_pos = cache.buf;
    cache.head_at_read = cache.tail;
  }
  return 1;
}

}  // namespace event_delivery::cache

extern "C" {

int cache_get_curr_event(event_cache *cache, char **copy, int *length) {
  *copy = nullptr;
  if (length) *length = 0;
  if (!cache_is_open(cache) || !cache->head) return 0;
  char *end = findCurrent(*cache);
  if (!end) return 0;
  long size = end - cache->curr_pos + 1;
  *copy = copyOf(cache->curr_pos, size);
  if (length) *length = static_cast<int>(size);
  return 1;
}

int cache_get_curr_packet(event_cache *cache, int size, char **copy, int *length) {
  *copy = nullptr;
  if (length) *length = 0;
  if (!cache_is_open(cache) || !cache->head) return 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    long nuls = 0;
    while (nuls < unreadBytes(*cache) && cache->curr_pos[nuls] == 0) ++nuls;
    if (nuls) {
      ED_TRACE(ED_WNG, MODULE, "Removed extra %d NULLS from packet ", static_cast<int>(nuls));
      cache_step_results(*cache, nuls);
      if (!cache->head) return 0;
    }
    long intact = intactBytes(*cache);
    // Whole events up to the last separator within `size` are taken: with separators at 39, 79 and
    // 119 and a size of 100, the packet has 80 bytes.
    long span = size < intact ? size : intact;
    const char *last = nullptr;
    for (const char *at = cache->curr_pos + span - 1; span > 0 && at >= cache->curr_pos; --at)
      if (*at == SEPARATOR) {
        last = at;
        break;
      }
    if (last) {
      long bytes = last - cache->curr_pos + 1;
      *copy = copyOf(cache->curr_pos, bytes);
      if (length) *length = static_cast<int>(bytes);
      ED_TRACE(ED_TR2, MODULE, "packet generated: [%d]", static_cast<int>(bytes));
      return 1;
    }
    // One refill gets a second try, since the separator may lie beyond the window.
    if (!cache->persistence || !get_events_from_source(*cache)) break;
  }
  // No whole event fits in `size`, so a single one is returned even if it is longer.
  int got = cache_get_curr_event(cache, copy, length);
  if (got) ED_TRACE(ED_TR2, MODULE, "get one event for Packet: [%d] ", length ? *length : 0);
  return got;
}

int cache_step_file(event_cache *cache) {
  if (!cache_is_open(cache) || !cache->head) return 0;
  int before = cache->head;
  char *end = findCurrent(*cache);
  // Without an event the step still succeeds if skipping damage moved the head or emptied the
  // cache.
  if (!end) return cache->head != before || !cache->head;
  return cache_step_results(*cache, end - cache->curr_pos + 1);
}

// Takes the length that a get call reported; the bytes are not checked for separators.
int cache_step_file_s(event_cache *cache, int bytes) {
  if (!cache_is_open(cache) || !cache->head || bytes <= 0) return 0;
  return cache_step_results(*cache, bytes);
}

int cache_step_packet_file(event_cache *cache, int bytes) { return cache_step_file_s(cache, bytes); }

}  // extern "C"
