#pragma once
/* The event cache of a handle: a ring of 0x01-terminated events behind a 54-byte text header,
 * in a file of fixed size (persistent) or in memory. The cache controller's lock guards every
 * use; the cache has none of its own. */
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mok_handle mok_handle;
typedef struct cache_controller cache_controller;

enum {
  CACHE_HEADER_SIZE = 54,
  CACHE_MIN_SIZE = 8192,
  CACHE_MAX_EVENT = 16384,
  CACHE_BUFFER_SIZE = 32768
};

typedef struct event_cache {
  char *file_path;
  int fd;
  int maxsz;
  int head;
  int tail;
  int tail_on_open;
  int head_at_read;
  int bytes_read;
  char *buf;
  char *curr_pos;
  int curr_step_no;
  int tail_to_write;
  int bytes_to_write;
  char *wbuf;
  int read_only;
  unsigned char persistence;
  /* Events given up: the oldest dropped for room in a full ring, and write buffers discarded
   * after a sync failed twice. */
  long dropped_events, dropped_bytes;
  long discarded_events, discarded_bytes;
  /* The header last written, so that an unchanged one is not written again. */
  int written_maxsz, written_head, written_tail;
  cache_controller *pCC;
} event_cache;

void cache_constructor(event_cache *cache);
void cache_destructor(event_cache *cache);
void cache_buffer_reset(event_cache *cache);

int cache_open_file(event_cache *cache, const char *path, int size, int persistence);
int cache_open_file_f(event_cache *cache, const char *path, int size);
int cache_reopen_file_f(event_cache *cache);
int cache_open_file_b(event_cache *cache, int size);
int cache_convert_file(event_cache *cache, long length);
int cache_resize_file(event_cache *cache, int size);

int cache_append_event(event_cache *cache, const char *text);
int cache_append_event_l(event_cache *cache, const char *text, int length);
int cache_sync(event_cache *cache, int retry);
int cache_sync_buffer(event_cache *cache);

/* A heap copy of the current event (its separator included) and its length: 1, or 0 when
 * there is none. */
int cache_get_curr_event(event_cache *cache, char **copy, int *length);
/* The longest run of whole events from the current one that fits in `size` bytes, or the
 * current event alone when it is longer. */
int cache_get_curr_packet(event_cache *cache, int size, char **copy, int *length);
int cache_step_file(event_cache *cache);
int cache_step_file_s(event_cache *cache, int bytes);
int cache_step_packet_file(event_cache *cache, int bytes);
int cache_truncate(event_cache *cache);
int cache_will_wrap(event_cache *cache, int length);

int cache_is_open(const event_cache *cache);
const char *cache_file_name(const event_cache *cache);
int cache_max_size(const event_cache *cache);
int cache_is_empty(const event_cache *cache);
int cache_free_space(const event_cache *cache);
int cache_curr_step_no(const event_cache *cache);
int cache_done_with_ev_cached_at_open(const event_cache *cache);

/* Calls callback(event, at_or_after_head, user) for each event of the ring, from the head
 * or from the start of the ring. */
int cache_dump(event_cache *cache, int (*callback)(const char *event, int at_or_after_head, void *user), void *user,
               int from_head);
char *dump_cache_info_str(const event_cache *cache);
void dump_cache_info(const event_cache *cache);

int mok_buffer_event(mok_handle *handle, const char *text);
int common_buffer_event(mok_handle *handle, const char *text);
int common_buffer_event_to_file(mok_handle *handle, const char *text, const char *path);
int common_buffer_event_to_file_hack(mok_handle *handle, const char *text, const char *path, int force);
long mok_event_buffer_size(mok_handle *handle, const char *path, int *fd);

#ifdef __cplusplus
}
#endif
