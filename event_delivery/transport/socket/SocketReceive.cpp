// The receive operation: polls the pool and receives from the first ready connection; in test
// mode it reads the next event of the handle's test stream. The poll waits without the
// transport's lock, so that the accept threads can add connections meanwhile; each new
// connection wakes the poll, which then takes it in.
#include <cstdio>

#include "event_delivery/lib/Diagnostics.h"
#include "event_delivery/lib/Memory.h"
#include "event_delivery/lib/Runtime.h"
#include "event_delivery/transport/socket/internal/SocketLocal.h"

namespace {

constexpr const char *MODULE = "ed_socket_t";
constexpr char SEPARATOR = 0x01;

// One event of the test stream: the bytes up to the end, a 0x01 or the event size less 2,
// terminated by 0x01 and NUL; the newline that a test-mode send wrote after it is skipped.
int receiveTestEvent(socket_local_t *local, TransportData *data) {
  mok_handle *handle = socket_handle(local);
  FILE *in = handle ? handle->test_stream : nullptr;
  if (!in) return 0;
  const long limit = (local->max_event_size > 2 ? local->max_event_size : EDC_DEFAULT_EVENT_SIZE) - 2;
  auto *event = static_cast<char *>(doMalloc(static_cast<size_t>(limit) + 2));
  long size = 0;
  int c = EOF;
  while (size < limit && (c = getc(in)) != EOF && c != SEPARATOR) event[size++] = static_cast<char>(c);
  if (c == EOF) clearerr(in);
  if (!size) {
    doFree(event);
    return 0;
  }
  if (c == SEPARATOR && getc(in) == EOF) clearerr(in);
  event[size++] = SEPARATOR;
  event[size] = 0;
  setTransportData_raw(data, event, static_cast<int>(size));
  return static_cast<int>(size);
}

}  // namespace

int socket_receive(socket_local_t *local, TransportInfo *, TransportData *data) {
  mok_handle *handle = socket_handle(local);
  if (handle && handle->test_mode) return receiveTestEvent(local, data);
  if (!local->open) socket_open(local);
  if (!local->open || !local->pool) return 0;
  for (int attempt = 0; attempt <= local->receive_retry_count; ++attempt) {
    if (attempt) ed_sleep(local->retryInterval, 0);
    const struct timeval timeout = {local->poll_seconds, local->poll_microseconds};
    takeLock(local->lock);
    EDC_IPC_end_stalled(local->pool);
    const bool flagged = EDC_IPC_any_ready(local->pool);
    if (!flagged) eipc_set_input(local->wake, EIPC_INPUT);
    releaseLock(local->lock);
    int ready = flagged ? 1 : EDC_IPC_mtIsReady(local->lock, &timeout, local->pool);
    if (!flagged && eipc_check_input(local->wake, EIPC_INPUT)) eipc_drain_wake(local->wake);
    if (ready < 0) {
      ED_TRACE(ED_WNG, MODULE, "poll returned -1");
      continue;
    }
    if (!ready) continue;
    ED_TRACE(ED_TR2, MODULE, "data ready: proceed  EDC_IPC_recv()");
    long length = 0;
    takeLock(local->lock);
    char *events = EDC_IPC_recv(local->pool, 0, 0, &length);
    releaseLock(local->lock);
    if (!events) continue;
    ED_TRACE(ED_TR2, MODULE, "transport package [%s]", events);
    setTransportData_raw(data, events, static_cast<int>(length));
    if (EdDiag_trace_this_level(ED_TR2, MODULE)) {
      char *dump = hexDump_str(events, length, 20);
      ED_TRACE(ED_TR2, MODULE, "Receiver data +5bytes:\n%s", dump);
      doFree(dump);
    }
    return static_cast<int>(length);
  }
  return 0;
}
