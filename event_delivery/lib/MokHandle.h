/*
 * Defines the state that setup, sending and receiving share through one client handle. Events go
 * out and come in through the function pointers of the event manager, while the handle holds the
 * configuration, transports, cache and the switches that steer each put.
 */
#pragma once
/* The client handle and its event manager. */
#include <stdio.h>

#include "event_delivery/cache/EventCache.h"
#include "event_delivery/codeset/CodeSet.h"
#include "event_delivery/lib/AgentConfig.h"
#include "event_delivery/transport/Transport.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TransportController TransportController;

enum { MOK_MAX_LOCATIONS = 8 };
/* Handle types. */
enum { MOK_SEND = 1, MOK_RECEIVE = 2 };

/* A negative result is a failure, which the put path turns into -1. */
typedef int (*em_put_function)(mok_handle *handle, const char *text, int length);
/* Returns a block that the receive path may release with doFree, and stores its size in length. */
typedef char *(*em_get_function)(mok_handle *handle, int size, int *length);
typedef int (*em_get_many_function)(mok_handle *handle, int count);
/* An application callback for received events; 0 or more when it took the event. */
typedef int (*mok_callback)(mok_handle *handle, char *event, int length);

typedef struct event_manager {
  int maxCount;
  int counter;
  short cache_in_use;
  mok_handle *handle;
  em_put_function put;
  em_get_function get;
  em_get_many_function get_many;
  mok_callback internal_callback;
  mok_callback callback;
} event_manager;

struct mok_handle {
  agent_config *config;
  /* Separate duplicates made during setup, filled from index 0. */
  char *server_locations[MOK_MAX_LOCATIONS];
  FILE *test_stream;
  int location_count;
  /* Setup replaces 0 by 120. */
  int retry_interval;
  int ping_timeout;
  int ping_calls;
  ors_cs *local_cs;
  ors_cs *server_cs;
  /* While set, a put skips filtering, UTF-8 conversion and normalisation. */
  unsigned char in_flush_events;
  unsigned char test_mode;
  unsigned char no_utf8_conversion;
  event_cache cache;
  unsigned current_type;
  Transport *current;
  event_manager *em;
  TransportController *tc;
  int transport_count;
  char **transport_ids;
  unsigned char use_state_correlation;
  char *correlation_url;
  void *correlator;
  void *server_block;
  int type; /* MOK_SEND or MOK_RECEIVE */
};

#ifdef __cplusplus
}
#endif
