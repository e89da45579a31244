// The socket transport's operation table: events over TCP to an event server (send
// direction), or a TCP server for event sources (receive direction).
#include <cstring>

#include "event_delivery/lib/Diagnostics.h"
#include "event_delivery/lib/Memory.h"
#include "event_delivery/transport/socket/internal/SocketLocal.h"

namespace {

constexpr const char *MODULE = "ed_socket_t";

// Declared ahead because destroyLocalTr closes an open transport, while the definition follows
// socket_open further down.
int socket_closeTransport(TransportInfo *info);

// Zeroes the record, then sets the values whose default is not zero. With poll_seconds at 0, a
// poll waits 200000 microseconds, or 0.2 seconds; current is -1 because 0 is a valid target index.
void initialValues(socket_local_t *local) {
  memset(local, 0, sizeof *local);
  local->poll_microseconds = 200000;
  local->port_unavail_option = PORT_ERROR;
  local->retryInterval = 1;
  local->current = -1;
  local->max_connections = 128;
  local->max_connections_safety = 80;
  local->max_conn_queued = 1000;
}

// The local record of a transport, with the warning of what is missing.
socket_local_t *checked(TransportInfo *info) {
  if (!info) {
    ED_TRACE(ED_WNG, MODULE, "NULL transport handle!");
    return nullptr;
  }
  if (!info->transport) {
    ED_TRACE(ED_WNG, MODULE, "NULL common handle in transport!");
    return nullptr;
  }
  socket_local_t *local = socket_local(info);
  if (!local) ED_TRACE(ED_WNG, MODULE, "NULL local transport handle!");
  return local;
}

// Frees the record and all it owns. The order matters: closing stops the servers and takes the
// lock to shut the pool down, so it comes first, and the lock is destroyed only after the pool and
// the wake handle. Clearing info->local at the end makes a second call do nothing.
void destroyLocalTr(TransportInfo *info) {
  auto *local = socket_local(info);
  if (!local) return;
  if (local->open) socket_closeTransport(info);
  if (local->receivers) destroy_receiver_servers(local);
  doFree(local->receivers);
  if (local->pool) EDC_IPC_uninit(&local->pool);
  eipc_clear_input(local->wake, EIPC_INPUT);
  eipc_destroy_handle(local->wake);
  close_connection(local);
  destroy_targets(local);
  destroyLock(local->lock);
  doFree(local->connection_name);
  doFree(local);
  info->local = nullptr;
}

// A record left from an earlier create is destroyed first, so info->local must be null or point to
// a valid record.
int socket_createTransport(TransportInfo *info) {
  if (!info) {
    ED_TRACE(ED_WNG, MODULE, "NULL transport handle! called before creation");
    return TR_FAILED;
  }
  destroyLocalTr(info);
  auto *local = static_cast<socket_local_t *>(doMalloc(sizeof(socket_local_t)));
  initialValues(local);
  info->local = local;
  ED_TRACE(ED_TR1, MODULE, "socket_createTransport() complete");
  return TR_OK;
}

// Needs the record from socket_createTransport. Only the receive direction gets a lock, a wake
// handle and a pool. If the pool fails, the lock and the wake handle stay in the record until
// destroyLocalTr frees them.
int socket_initTransport(TransportInfo *info) {
  socket_local_t *local = checked(info);
  if (!local) return TR_FAILED;
  // Set before the configuration, because socket_handle and socket_direction find the handle and
  // the direction through it.
  local->transport = info->transport;
  socket_configure(local, info);
  if (info->delivery_type == TD_RECEIVE) {
    local->lock = createLock("socket_plocal lock");
    local->wake = eipc_create_wake();
    if (EDC_IPC_init_safe(&local->pool, local->max_connections, local->max_connections_safety) != 0) {
      ED_TRACE(ED_ERR, MODULE, "EDC_IPC_init failed");
      return TR_FAILED;
    }
    reset_receivers(local);
  }
  local->current = -1;
  local->initialised = 1;
  ED_TRACE(ED_TR1, MODULE, "socket initialized");
  return TR_OK;
}

int socket_openTransport(TransportInfo *info) {
  socket_local_t *local = checked(info);
  return local ? socket_open(local) : TR_FAILED;
}

// Returns -1 without a record, data or targets, 0 when no target took the event, else the length
// sent. That is the length after the encoding was prepared, so it can differ from data->size.
int socket_sendOnTransport(TransportInfo *info, TransportData *data) {
  socket_local_t *local = checked(info);
  if (!local || !data) return -1;
  return socket_put(local, data->data, data->size);
}

int socket_receiveOnTransport(TransportInfo *info, TransportData *data) {
  socket_local_t *local = checked(info);
  if (!local || !data) return -1;
  return socket_receive(local, info, data);
}

// Returns 1 for connected, 0 for not and -1 without a record. Connectionless delivery counts as
// connected, since it connects for each send. Otherwise only the existence of the connection or
// the pool is tested, not whether the peer still answers.
int socket_connectionStatus(TransportInfo *info) {
  socket_local_t *local = checked(info);
  if (!local) return -1;
  const int direction = info->delivery_type;
  if (direction != TD_SEND && direction != TD_RECEIVE) return 0;
  if (local->mok_delivery == SOCKET_CONNECTIONLESS) return 1;
  return (direction == TD_SEND ? local->ipch != nullptr : local->pool != nullptr) ? 1 : 0;
}

}  // namespace

socket_local_t *socket_local(TransportInfo *info) { return info ? static_cast<socket_local_t *>(info->local) : nullptr; }

mok_handle *socket_handle(const socket_local_t *local) {
  return local && local->transport ? local->transport->handle : nullptr;
}

// Falls back to sending while the record is not yet tied to a transport.
int socket_direction(const socket_local_t *local) {
  return local->transport && local->transport->info ? local->transport->info->delivery_type : TD_SEND;
}

int socket_open(socket_local_t *local) {
  mok_handle *handle = socket_handle(local);
  if (handle && handle->test_mode) {
    ED_TRACE(ED_WNG, MODULE, "Testmode: will not establish connections");
    return TR_OK;
  }
  if (socket_direction(local) == TD_SEND) {
    // The result is not checked: the transport counts as open even when no target could be
    // reached, and a later send tries the targets again.
    get_connection(local, -1);
    local->open = 1;
    return TR_OK;
  }
  // Keeps a repeated open from starting the servers a second time.
  if (local->open) return TR_OK;
  int started = start_receiver_servers(local);
  if (started > 0) recvr_start_wait(local);
  ED_TRACE(ED_TR1, MODULE, "[%d] servers started.", started);
  // With no server started, open stays 0. Under PORT_ERROR that is a failure; under PORT_WAIT the
  // call still returns TR_OK, and socket_receive calls socket_open again on its next run.
  local->open = started > 0;
  if (!started && local->port_unavail_option == PORT_ERROR) {
    ED_TRACE(ED_ERR, MODULE, "A reception server could not be created!");
    return TR_FAILED;
  }
  return TR_OK;
}

namespace {

// Reception stops its servers before it ends the connections, so that none is accepted
// after the shutdown.
int socket_closeTransport(TransportInfo *info) {
  socket_local_t *local = checked(info);
  if (!local) return -1;
  if (info->delivery_type == TD_RECEIVE) {
    if (local->receivers) stop_receiver_servers(local);
    if (local->pool) {
      // The accept threads add connections to the pool under this lock, so the shutdown takes it
      // too. The pool itself remains until destroyLocalTr.
      takeLock(local->lock);
      EDC_IPC_shutdown_all(local->pool);
      releaseLock(local->lock);
    }
  } else {
    close_connection(local);
  }
  local->open = 0;
  return 0;
}

int socket_destroyTransport(TransportInfo *info) {
  if (!checked(info)) return -1;
  destroyLocalTr(info);
  ED_TRACE(ED_TR1, MODULE, "Transport Destroyed.");
  return 0;
}

}  // namespace

// Fills in the operations of a transport. They rely on create running before init, and init before
// open, send or receive.
extern "C" void setforSocketTransport(Transport *transport) {
  transport->create = socket_createTransport;
  transport->init = socket_initTransport;
  transport->open = socket_openTransport;
  transport->close = socket_closeTransport;
  transport->send = socket_sendOnTransport;
  transport->receive = socket_receiveOnTransport;
  transport->destroy = socket_destroyTransport;
  transport->connection_status = socket_connectionStatus;
}
