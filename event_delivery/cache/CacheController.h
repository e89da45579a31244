#pragma once
/* The cache controller of a handle: every submitted event goes into the handle's event cache,
 * and a send thread takes events or packets out of it and hands them to the process function,
 * stepping over them only once they were taken. The flush routines empty a cache file through
 * a handle's current transport. */
#include "event_delivery/lib/MokHandle.h"
#include "event_delivery/lib/Runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { CC_RUNNING = 2, CC_IDLE = 3, CC_STOPPED = 5 };

struct cache_controller {
  mok_handle *handle;
  em_put_function process;
  Lock *lock;      /* guards the cache and the fields below */
  Lock *wrap_lock; /* held around each take-and-send, and by an append into the read region */
  Condition *arrival; /* signalled by an append, so that an idle send thread ends its pause */
  int state;
  int stop_request;
  int connectionAvailable;
  int wrap_waiters; /* appends waiting for the wrap lock */
};

typedef struct flush_packet {
  int capacity;
  int used;
  int events;
  char *bytes;
} flush_packet;

/* A callback of mok_flush_events_from_file2: non-zero when it took the event. */
typedef int (*flush_callback)(const char *event, int length, void *user);

cache_controller *cc_create(void);
int cc_init(cache_controller *controller);
int cc_destroy(cache_controller *controller);
int cc_open(cache_controller *controller);
int cc_setProcessFunction(cache_controller *controller, em_put_function process);
int cc_start(cache_controller *controller);
int cc_stop(cache_controller *controller);
/* 1 once a stop of the send thread was asked for and has not completed. */
int cc_stop_requested(cache_controller *controller);
int cc_put(cache_controller *controller, const char *text);
int cc_put_l(cache_controller *controller, const char *text, int length);
char *cc_get(cache_controller *controller, int size, int *length);
int cc_commit(cache_controller *controller);
int cc_commit_cache(cache_controller *controller, int lock);
int cc_is_flushing(cache_controller *controller);
/* The send thread's pause in seconds for a flush rate in events per minute (0: none). */
int cc_flush_period(int rate);

/* Removes the first event of text (length bytes) when the cache filters discard it: 1, and
 * the length is reduced. */
int if_filter_events(mok_handle *handle, char *text, int *length);
int filter_callback(const char *event, int at_or_after_head, void *handle);

int mok_flush_events_from_file(mok_handle *handle, const char *path);
int mok_flush_events_from_file2(mok_handle *handle, const char *path, flush_callback callback, void *user);
/* The pacing of the flush routines: events between pauses (0: no pacing) and the pause. */
void flushRate(int rate, int *events, int *pause_seconds);

#ifdef __cplusplus
}
#endif
