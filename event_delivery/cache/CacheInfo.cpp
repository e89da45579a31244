/*
 * Answers questions about a cache's state and walks its stored events for a caller's callback. The
 * small query functions all pass through cache_is_open, so a null or closed cache gets a neutral
 * answer before its other fields are read. cache_dump first syncs pending bytes, then gives
 * walkEvents a byte range, which is read in chunks from a file ring or straight from the read
 * buffer of a memory ring. The text dump returns an allocated string that its caller releases with
 * doFree.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "event_delivery/cache/internal/CacheRing.h"
#include "event_delivery/cache/SysFile.h"
#include "event_delivery/lib/Memory.h"

using namespace event_delivery::cache;

namespace {

// Walks `length` ring bytes from `offset` on and calls back each whole event.
int walkEvents(event_cache &cache, long offset, long length, long logicalStart,
               int (*callback)(const char *, int, void *), void *user) {
  // An event may straddle two chunks, so its first part is kept here across passes and cleared
  // only after its separator. Trailing bytes without a separator are not reported.
  std::string event;
  std::vector<char> chunk(CACHE_BUFFER_SIZE);
  long position = 0;
  while (position < length) {
    long n = length - position < CACHE_BUFFER_SIZE ? length - position : static_cast<long>(CACHE_BUFFER_SIZE);
    const char *bytes;
    if (cache.persistence) {
      if (!readRing(cache, ringAdvance(cache, offset, position), chunk.data(), n)) return 0;
      bytes = chunk.data();
    } else {
      // A memory cache holds its unread events in one piece from curr_pos on, so `offset` plays no
      // part here.
      bytes = cache.curr_pos + position;
    }
    for (long i = 0; i < n; ++i) {
      event += bytes[i];
      if (bytes[i] != SEPARATOR) continue;
      // Start of the event relative to `offset`: a 20-byte event ending at position 119 gives 119
      // + 1 - 20 = 100, which counts as at or after the head when logicalStart is 100.
      long at = position + i + 1 - static_cast<long>(event.size());
      if (!callback(event.c_str(), at >= logicalStart, user)) return 0;
      event.clear();
    }
    position += n;
  }
  return 1;
}

}  // namespace

extern "C" {

int cache_is_open(const event_cache *cache) {
  return cache && (cache->persistence ? cache->fd >= 0 : cache->buf != nullptr);
}

const char *cache_file_name(const event_cache *cache) { return cache_is_open(cache) ? cache->file_path : nullptr; }

int cache_max_size(const event_cache *cache) { return cache_is_open(cache) ? cache->maxsz : 0; }

int cache_is_empty(const event_cache *cache) { return !cache_is_open(cache) || cache->head == 0; }

int cache_curr_step_no(const event_cache *cache) { return cache_is_open(cache) ? cache->curr_step_no : 0; }

int cache_done_with_ev_cached_at_open(const event_cache *cache) { return cache_is_open(cache) && !cache->tail_on_open; }

int cache_dump(event_cache *cache, int (*callback)(const char *event, int at_or_after_head, void *user), void *user,
               int from_head) {
  if (!cache_is_open(cache) || !callback) return 0;
  // Appended events wait in the write buffer, where the walk would miss them.
  if (cache->bytes_to_write && !cache_sync(cache, 0)) return 0;
  if (!cache->head) return 1;
  if (from_head || !cache->persistence)
    return walkEvents(*cache, cache->head, ringUsed(*cache), 0, callback, user);
  // From the start of the ring: what lies before the head in the file comes first.
  bool wraps = cache->tail < cache->head || (cache->tail == cache->head && cache->head != CACHE_HEADER_SIZE);
  // With the head at 154 and the tail beyond it, 100 bytes lie before the head, and events
  // starting at 100 or later get the flag 1.
  long before = wraps ? 0 : cache->head - CACHE_HEADER_SIZE;
  return walkEvents(*cache, CACHE_HEADER_SIZE, before + ringUsed(*cache), before, callback, user);
}

char *dump_cache_info_str(const event_cache *cache) {
  // Even a null cache yields an allocated string, so the caller can free the result in the same
  // way.
  if (!cache) return doStrdup("");
  return event_delivery::guarded([&] {
    std::string text;
    char line[512];
    auto add = [&](const char *format, auto... values) {
      // snprintf cuts a line at 511 characters, so a very long path shortens its line instead of
      // overrunning the buffer.
      snprintf(line, sizeof line, format, values...);
      text += line;
      text += '\n';
    };
    add("File:          %s", cache->file_path ? cache->file_path : "NULL");
    add("FileHandle:    %s %d", cache->fd < 0 ? "INVALID_HANDLE_VALUE" : "VALID", cache->fd);
    add("maxsz          %ld", static_cast<long>(cache->maxsz));
    add("head           %ld", static_cast<long>(cache->head));
    add("tail           %ld", static_cast<long>(cache->tail));
    add("tail_on_open   %ld", static_cast<long>(cache->tail_on_open));
    add("head_at_read   %ld", static_cast<long>(cache->head_at_read));
    add("bytes_read     %ld", static_cast<long>(cache->bytes_read));
    add("buf:           %s", cache->buf ? "SET" : "NULL");
    add("wbuf:          %s", cache->wbuf ? "SET" : "NULL");
    add("curr_pos:      %s", cache->curr_pos ? "SET" : "NULL");
    add("curr_pos-buf:  %ld", static_cast<long>(cache->curr_pos - cache->buf));
    add("curr_step_no   %ld", static_cast<long>(cache->curr_step_no));
    add("tail_to_write  %ld", static_cast<long>(cache->tail_to_write));
    add("bytes_to_write %ld", static_cast<long>(cache->bytes_to_write));
    add("read_only      %d", cache->read_only);
    add("persistence    %s", cache->persistence ? "file" : "memory");
    add("*pCC          %s", cache->pCC ? "SET" : "NULL");
    add("dropped        %ld events %ld bytes", cache->dropped_events, cache->dropped_bytes);
    add("discarded      %ld events %ld bytes", cache->discarded_events, cache->discarded_bytes);
    return doStrdup(text.c_str());
  });
}

void dump_cache_info(const event_cache *cache) {
  char *text = dump_cache_info_str(cache);
  fputs(text, stdout);
  doFree(text);
}

}  // extern "C"
