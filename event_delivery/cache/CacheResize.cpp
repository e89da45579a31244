/*
 * Changes the size of a file cache by copying its events one by one into a temporary file, which
 * then takes over the path. Returns 0 when the size is reached or already set, 1 when a sync or
 * the copy fails, and 2 when there is no open file cache or the new file cannot be set up.
 */
#include <cstring>
#include <string>

#include "event_delivery/cache/internal/CacheRing.h"
#include "event_delivery/cache/SysFile.h"
#include "event_delivery/lib/Diagnostics.h"
#include "event_delivery/lib/Memory.h"

using namespace event_delivery::cache;

extern "C" int cache_resize_file(event_cache *cache, int size) {
  if (!cache_is_open(cache) || !cache->persistence) return 2;
  if (size < CACHE_MIN_SIZE) size = CACHE_MIN_SIZE;
  if (size == cache->maxsz) return 0;
  if (cache->bytes_to_write && !cache_sync(cache, 0)) return 1;
  const std::string temporary = std::string(cache->file_path) + ".TMPXYZ";
  sys_remove(temporary.c_str());
  event_cache fresh;
  fresh.pCC = nullptr;
  cache_constructor(&fresh);
  if (!cache_open_file(&fresh, temporary.c_str(), size, 1) || fresh.head || fresh.maxsz != size) {
    cache_destructor(&fresh);
    sys_remove(temporary.c_str());
    return 2;
  }
  const int savedHead = cache->head, savedTailOnOpen = cache->tail_on_open;
  bool copied = true;
  while (copied && cache->head) {
    char *event = nullptr;
    int length = 0;
    bool hadEventsFromOpen = cache->tail_on_open != 0;
    if (cache_get_curr_event(cache, &event, &length)) {
      // In a smaller ring the append drops the oldest events to make room, so the newest remain.
      copied = cache_append_event_l(&fresh, event, length) && cache_sync(&fresh, 0);
      doFree(event);
    }
    if (copied) copied = cache_step_file(cache);
    // The step just passed the last event found at opening, so the new tail marks the same
    // boundary.
    if (copied && hadEventsFromOpen && !cache->tail_on_open) fresh.tail_on_open = fresh.tail;
  }
  if (!copied) {
    // The old cache goes on as it was.
    cache->head = savedHead;
    cache->tail_on_open = savedTailOnOpen;
    cache_buffer_reset(cache);
    cache_destructor(&fresh);
    sys_remove(temporary.c_str());
    return 1;
  }
  cache_sync(&fresh, 0);
  sys_unlock_file(cache->fd);
  sys_close_file(cache->fd);
  sys_remove(cache->file_path);
  sys_rename(temporary.c_str(), cache->file_path);
  cache->fd = fresh.fd;
  cache->maxsz = fresh.maxsz;
  cache->head = fresh.head;
  cache->tail = cache->tail_to_write = fresh.tail;
  cache->tail_on_open = fresh.tail_on_open;
  cache->written_maxsz = fresh.written_maxsz;
  cache->written_head = fresh.written_head;
  cache->written_tail = fresh.written_tail;
  // The descriptor now belongs to `cache`; without this the destructor would unlock and close it.
  fresh.fd = -1;
  cache_destructor(&fresh);
  cache_buffer_reset(cache);
  ED_TRACE(ED_TR0, MODULE, "cache %s resized to %ld", cache->file_path, static_cast<long>(size));
  return 0;
}
