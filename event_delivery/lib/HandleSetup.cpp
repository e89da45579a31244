/*
 * Builds a client handle from configuration and later releases that configuration.
 * common_agent_handle_init_m first gives the handle a copy of the global configuration, lets
 * common_agent_init and test mode change settings, and only then splits the transport list and
 * creates the event manager, cache and server locations. The later steps read their settings
 * through the handle, so the configuration has to be in place before them. A positive result means
 * that setup stopped early.
 */
#include <cstdio>
#include <cstring>

#include "event_delivery/cache/CacheController.h"
#include "event_delivery/lib/AgentConfig.h"
#include "event_delivery/lib/ClientInterface.h"
#include "event_delivery/lib/Diagnostics.h"
#include "event_delivery/lib/Memory.h"
#include "event_delivery/lib/Utf8.h"

namespace {

constexpr const char *MODULE = "ed_agent_util";

// A missing key gives 0, and the setup below treats 0 as not set when it picks defaults.
int decimal(mok_handle *handle, const char *key) {
  const char *value = mok_agent_getenv_r(handle, key);
  return value ? static_cast<int>(ac_number(key, value, 0x7FFFFFFF)) : 0;
}

// Splits TransportList into the handle's transport ids; 0 when there are none.
int common_agent_handle_transport(mok_handle *handle) {
  handle->transport_ids = common_split_entries_n(handle, "TransportList", &handle->transport_count, 0);
  // The SOCKET fallback applies only when the key itself is absent; a list that is present but
  // splits into nothing goes on to the error below. The second split is needed because the first
  // one ran before the fallback was set.
  if (!handle->transport_count && !handle->test_mode && !mok_agent_getenv_r(handle, "TransportList")) {
    mok_agent_setenv_r(handle, "TransportList", "_yrnlegacy_tr");
    mok_agent_setenv_r(handle, "_yrnlegacy_trType", "SOCKET");
    handle->transport_ids = common_split_entries_n(handle, "TransportList", &handle->transport_count, 0);
  }
  if (!handle->transport_count) {
    fprintf(stderr, "evaluate_transport_list ERROR\n");
    fprintf(stderr, "Error - transports cannot be created\n");
    return 0;
  }
  return handle->transport_count;
}

void serverLocations(mok_handle *handle, const char *defaultLocation) {
  int count = 0;
  char **locations = common_split_entries(handle, "ServerLocation", &count);
  // The entries are duplicated because the split array is freed right after the loop.
  for (int i = 0; i < count && i < MOK_MAX_LOCATIONS; ++i) handle->server_locations[i] = doStrdup(locations[i]);
  free_split_entries(locations, count);
  // The default counts only when the configuration names no location; a null or empty default
  // leaves the count at 0.
  if (!count && defaultLocation && *defaultLocation) {
    handle->server_locations[0] = doStrdup(defaultLocation);
    count = 1;
  }
  handle->location_count = count;
}

}  // namespace

extern "C" {

int common_agent_handle_init_m(mok_handle *handle, const char *path, const char *, const char *default_location,
                               int type) {
  if (!handle) return 1;
  handle->type = type;
  handle->config = ac_copy(ac_global());
  int rc = common_agent_init(path, handle);
  // Only a positive result stops the setup; zero and negative results carry on.
  if (rc > 0) return rc;
  init_diagnostics();
  mok_buffer_init(handle->config);
  // Has to come before the transports are evaluated: it replaces any configured TransportList, and
  // test_mode also rules out the SOCKET fallback.
  if (common_agent_match(handle, "TestMode", "YES")) {
    handle->test_mode = 1;
    mok_agent_setenv_r(handle, "TransportList", "_yrnsys_tr");
    mok_agent_setenv_r(handle, "_yrnsys_trType", "FILE");
  }
  if (!common_agent_handle_transport(handle)) return 1;
  cache_controller *controller = nullptr;
  if (handle->config->do_buffer) {
    controller = cc_create();
    cc_init(controller);
    controller->handle = handle;
  }
  handle->em = em_create(handle, controller != nullptr);
  cache_constructor(&handle->cache);
  // Assigned after cache_constructor so that constructing the cache cannot undo it. It stays null
  // when do_buffer is off.
  handle->cache.pCC = controller;
  mok_utf8_init(handle);
  serverLocations(handle, default_location);
  if (common_agent_match(handle, "InMokServer", "YES")) handle->server_block = doCalloc(2, sizeof(int));
  handle->no_utf8_conversion = common_agent_match(handle, "NO_UTF8_CONVERSION", "YES");
  handle->retry_interval = decimal(handle, "RetryInterval");
  if (!handle->retry_interval) handle->retry_interval = 120;
  handle->ping_timeout = decimal(handle, "PingTimeout");
  handle->ping_calls = decimal(handle, "NumberOfPingCalls");
  // A PingTimeout of 30 with no call count gives 3 calls; without a timeout the count stays as
  // configured.
  if (handle->ping_timeout && !handle->ping_calls) handle->ping_calls = 3;
  handle->use_state_correlation = common_agent_match(handle, "UseStateCorrelation", "YES");
  if (const char *url = mok_agent_getenv_r(handle, "StateCorrelationConfigURL"))
    handle->correlation_url = doStrdup(url);
  ED_TRACE(ED_TR1, MODULE, "handle configured with %d transports", handle->transport_count);
  return 0;
}

int common_agent_handle_init(mok_handle *handle, const char *path, const char *location,
                             const char *default_location) {
  return common_agent_handle_init_m(handle, path, location, default_location, MOK_SEND);
}

// Clearing the pointer keeps the handle from referring to a destroyed configuration. Puts read the
// configuration without a null check, so none may follow.
void common_agent_handle_uninit_m(mok_handle *handle) {
  if (!handle) return;
  ac_destroy(handle->config);
  handle->config = nullptr;
}

int common_agent_get_retry(mok_handle *handle) { return handle ? handle->retry_interval : 0; }

}  // extern "C"
