// Sending one event: prepared for the server's encoding, then over the current connection
// (connection-oriented, preferring the primary target) or over a new connection per event
// (connectionless), failing over along the targets.
#include <chrono>
#include <cstdio>

#include "event_delivery/cache/CacheController.h"
#include "event_delivery/lib/ClientInterface.h"
#include "event_delivery/lib/Diagnostics.h"
#include "event_delivery/lib/Memory.h"
#include "event_delivery/lib/Utf8.h"
#include "event_delivery/transport/socket/internal/SocketLocal.h"

namespace {

constexpr const char *MODULE = "ed_socket_t";
constexpr long PAUSE_CHECK_US = 100000;
constexpr int DEFAULT_RETRY_INTERVAL = 120;

bool stopping(const mok_handle *handle) { return handle && handle->cache.pCC && cc_stop_requested(handle->cache.pCC); }

// The pause after a failed connection-oriented send. It ends early once the handle's cache
// controller is asked to stop, which the handle's destroy does first.
void resendPause(const mok_handle *handle, int seconds) {
  const long long total = seconds * 1000000LL;
  for (long long waited = 0; waited < total && !stopping(handle); waited += PAUSE_CHECK_US) {
    if (waited % 1000000LL == 0)
      ED_TRACE(ED_TR1, MODULE, "resend time remaining: %d seconds", static_cast<int>((total - waited) / 1000000LL));
    doSleepMs(PAUSE_CHECK_US);
  }
}

// Sends the event as one data message on the current connection: 0, or -1 (the connection
// closed). A connection the peer has closed or reset is broken: TCP would take the bytes and
// lose them. Connectionless connections last one send, or one cache flush.
int send_to(socket_local_t *local, const char *bytes, long length) {
  if (eipc_peer_closed(local->ipch)) {
    ED_TRACE(ED_WNG, MODULE, "connection closed by the peer");
    close_connection(local);
    return -1;
  }
  int error = 0;
  int rc = eipc_send(local->ipch, bytes, length, EIPC_DATA, 0, &error);
  if (rc != 0) mok_errno = error;
  ED_TRACE(ED_TR1, MODULE, "%d bytes on send rc=%d", static_cast<int>(length), rc);
  if (EdDiag_trace_this_level(ED_TR2, MODULE)) {
    char *dump = hexDump_str(bytes, length, 20);
    ED_TRACE(ED_TR2, MODULE, "Sender data +5bytes:\n%s", dump);
    doFree(dump);
  }
  const mok_handle *handle = socket_handle(local);
  const bool keep = local->mok_delivery == SOCKET_CONNECTION_ORIENTED || (rc == 0 && handle && handle->in_flush_events);
  if (rc != 0 || !keep) close_connection(local);
  return rc;
}

// Every target in order until one takes the event: 0, or 1 when none could be reached.
int socket_try_put_event(socket_local_t *local, const char *bytes, long length) {
  for (int i = 0; i < local->max_targets; ++i)
    if (get_connection_n(local, i) == 0 && send_to(local, bytes, length) == 0) return 0;
  return 1;
}

int socket_put_event(socket_local_t *local, const char *bytes, long length) {
  mok_handle *handle = socket_handle(local);
  if (handle && handle->test_mode) {
    if (!handle->test_stream) return 1;
    bool written = fwrite(bytes, 1, static_cast<size_t>(length), handle->test_stream) == static_cast<size_t>(length);
    written = fputc('\n', handle->test_stream) != EOF && written;
    return fflush(handle->test_stream) == 0 && written ? 0 : 1;
  }
  if (local->mok_delivery == SOCKET_CONNECTION_ORIENTED) {
    if (local->current > 0) {
      ED_TRACE(ED_WNG, MODULE, "CO primary is not currently NOT the active connection");
      ED_TRACE(ED_WNG, MODULE, "attempting to replace active connection with primary");
      replaceConnection(local, 0);
    }
    if (local->ipch && send_to(local, bytes, length) == 0) return 0;
    const int interval = handle && handle->retry_interval ? handle->retry_interval : DEFAULT_RETRY_INTERVAL;
    ED_TRACE(ED_WNG, MODULE, "Connection Oriented send faled will wait %d seconds before resend.", interval);
    resendPause(handle, interval);
    close_connection(local);
  }
  return socket_try_put_event(local, bytes, length);
}

}  // namespace

int socket_put(socket_local_t *local, const char *bytes, long length) {
  if (!local->max_targets && !(socket_handle(local) && socket_handle(local)->test_mode)) {
    ED_TRACE(ED_ERR, MODULE, "no destinations to consider");
    return -1;
  }
  Transport *transport = local->transport;
  mok_handle *temporary = nullptr;
  if (!transport->handle) {
    temporary = mok_create_handle_c(nullptr, nullptr, 0, 0, 0, 0);
    transport->handle = temporary;
  }
  int allocated = 0;
  const char *prepared = prepare_to_send_utf8_msg(bytes, &length, &allocated, transport->handle);
  int failed = socket_put_event(local, prepared, length);
  if (allocated) {
    ED_TRACE(ED_TR2, MODULE, "free translated message");
    doFree(const_cast<char *>(prepared));
  }
  if (temporary) {
    transport->handle = nullptr;
    mok_destroy_handle(temporary);
  }
  return failed ? 0 : static_cast<int>(length);
}
