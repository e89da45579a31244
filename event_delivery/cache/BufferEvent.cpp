/*
 * Writes event text straight into a cache file, without going through the cache controller. The
 * public entries pass down to one routine that chooses the cache: the handle's own, or with
 * persistence a temporary one when the path is not the file the handle has open. The text is then
 * split at separators, and each event is appended and synced in turn. A separate query opens a
 * buffer file and reports its size.
 */
#include <fcntl.h>

#include <cstring>

#include "event_delivery/cache/internal/CacheRing.h"
#include "event_delivery/cache/SysFile.h"
#include "event_delivery/lib/Memory.h"
#include "event_delivery/lib/MokHandle.h"
#include "event_delivery/lib/Utf8.h"

using namespace event_delivery::cache;

namespace {

// Appends and syncs each 0x01-terminated event of the text; the bytes stored.
long storeEvents(event_cache &cache, const char *text) {
  long stored = 0;
  for (const char *at = text; *at;) {
    const char *end = strchr(at, SEPARATOR);
    // A last event without a separator runs to the end of the string: "a", 0x01, "bc" gives
    // lengths 2 and 2.
    long length = end ? end - at + 1 : static_cast<long>(strlen(at));
    if (!cache_append_event_l(&cache, at, static_cast<int>(length)) || !cache_sync(&cache, 0)) break;
    stored += length;
    at += length;
  }
  return stored;
}

}  // namespace

extern "C" {

// Returns the bytes stored, even if a later event failed, and -1 when nothing was. A non-zero
// force overrides a handle whose buffering is switched off.
int common_buffer_event_to_file_hack(mok_handle *handle, const char *text, const char *path, int force) {
  if (!handle || !handle->config || !text) return -1;
  if (text[0] == UTF8_MARK) ++text;
  agent_config *config = handle->config;
  if (!force && !config->do_buffer) return -1;
  if (!path) path = config->buffer_path;
  event_cache *cache = &handle->cache;
  long stored;
  if (config->persistence) {
    // Paths are compared as strings, so another spelling of the same file takes the temporary
    // cache.
    bool own = cache_is_open(cache) && cache->file_path && path && strcmp(cache->file_path, path) == 0;
    if (own) {
      stored = storeEvents(*cache, text);
    } else {
      event_cache temporary;
      temporary.pCC = nullptr;
      cache_constructor(&temporary);
      if (!cache_open_file(&temporary, path, config->max_size, 1)) return -1;
      stored = storeEvents(temporary, text);
      cache_destructor(&temporary);
    }
  } else {
    // Without persistence the path matters just for opening; a cache that is already open takes
    // the events whatever path was given.
    if (!cache_is_open(cache) && !cache_open_file(cache, path, config->max_size, 0)) return -1;
    stored = storeEvents(*cache, text);
  }
  return stored > 0 ? static_cast<int>(stored) : -1;
}

int common_buffer_event_to_file(mok_handle *handle, const char *text, const char *path) {
  return common_buffer_event_to_file_hack(handle, text, path, 0);
}

int common_buffer_event(mok_handle *handle, const char *text) {
  return common_buffer_event_to_file(handle, text, nullptr);
}

int mok_buffer_event(mok_handle *handle, const char *text) { return common_buffer_event(handle, text); }

long mok_event_buffer_size(mok_handle *handle, const char *path, int *fd) {
  if (!path) path = handle && handle->config ? handle->config->buffer_path : nullptr;
  if (!path) return -1;
  int opened = sys_open_file(path, O_RDONLY);
  if (opened < 0) return -1;
  long size = sys_get_file_size2(opened);
  // A caller that passes fd receives the open descriptor and must close it.
  if (fd) *fd = opened;
  else sys_close_file(opened);
  return size;
}

}  // extern "C"
