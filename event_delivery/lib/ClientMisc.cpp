/*
 * Thin C entry points of the client library: agent start-up, questions about a handle's
 * connection, and tracing by level name. Start-up hands the configuration path to
 * common_agent_init and then starts diagnostics. The handle queries accept a null handle and
 * answer 0 for it. The remaining functions return constants or pass their value on.
 */
#include <cstring>

#include "event_delivery/cache/CacheController.h"
#include "event_delivery/lib/ClientInterface.h"
#include "event_delivery/lib/Diagnostics.h"

namespace {
constexpr const char *MODULE = "ed_agent_comm";
}  // namespace

extern "C" {

int mok_method_agent_init(const char *config) { return common_agent_init(config, nullptr); }

int mok_agent_init(const char *config) {
  int rc = mok_method_agent_init(config);
  // Must follow the configuration read: that read passes ed_diag_config_file to diagnostics, and
  // init_diagnostics does nothing while no path is set. Its result is dropped, so callers see only
  // the configuration's result.
  init_diagnostics();
  return rc;
}

int mok_agent_initialize(const char *config) { return mok_agent_init(config); }

int mok_flushing_cache(mok_handle *handle) { return handle && handle->cache.pCC ? cc_is_flushing(handle->cache.pCC) : 0; }

int mok_put_event_to_location(void) {
  ED_TRACE(ED_WNG, MODULE, "This function (mok_put_event_to_location) is not supported");
  return 0;
}

int universal_mok_connection_status(mok_handle *handle) {
  Transport *transport = handle ? handle->current : nullptr;
  // The transport's operations are optional function pointers, hence the test before the call.
  return transport && transport->connection_status ? transport->connection_status(transport->info) : 0;
}

int universal_mok_is_secure(mok_handle *handle) { return handle && handle->current_type == TT_KVT ? 1 : 0; }

int mok_is_secure(void) { return 0; }

int universal_mok_handle_disconnect(mok_handle *handle) {
  Transport *transport = handle ? handle->current : nullptr;
  return transport && transport->close ? transport->close(transport->info) : 0;
}

void ed_Log(const char *level, const char *text1, const char *text2) {
  static const struct {
    const char *word;
    int level;
  } levels[] = {{"TR0", ED_TR0}, {"TR1", ED_TR1}, {"TR2", ED_TR2}, {"WARN", ED_WNG}, {"ERR", ED_ERR}};
  if (!level) return;
  for (const auto &entry : levels)
    if (strcmp(level, entry.word) == 0) {
      // The texts go in as arguments, so a '%' in them is printed as it stands.
      ED_TRACE(entry.level, MODULE, "[%s] %s", text1 ? text1 : "NULL", text2 ? text2 : "NULL");
      return;
    }
}

int universal_wrapper_thread_delay(void) { return 0; }
int universal_wrapper_timeout(void) { return 0; }
int wrapper_thread_delay(void) { return universal_wrapper_thread_delay(); }
int wrapper_timeout(void) { return universal_wrapper_timeout(); }
long universal_get_common_part(long value) { return value; }

}  // extern "C"
