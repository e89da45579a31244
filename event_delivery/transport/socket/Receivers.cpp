// Receivers of the receive direction: one per target, with a listening server bound to the
// target's own address, its registration with the local portmapper and its accept thread.
// A receiver stops in this order: its server slot is emptied, the server is shut down, the
// accept thread is waited for, and only then is the server destroyed.
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "event_delivery/lib/Diagnostics.h"
#include "event_delivery/lib/Memory.h"
#include "event_delivery/transport/socket/PortMapper.h"
#include "event_delivery/transport/socket/internal/SocketLocal.h"

namespace {

// Each target index has one receiver, which passes through creation, server start, accept thread,
// stop and destruction. reset_receivers builds the receivers, start_receiver_servers opens and
// optionally registers their servers, and recvr_start_wait then starts a thread for those that
// have a server. The receiver's server slot is shared between threads, so it is accessed
// atomically, and an empty slot means stopped. The accept arguments and the private record are
// embedded in the receiver, so it must outlive its thread. The two callbacks find their way back
// to the transport through that private record.
constexpr const char *MODULE = "ed_socket_t";

// Gives null when the record has no private data or no transport; a non-null result therefore also
// proves that private_data can be dereferenced, which ed_socket_connection_match relies on.
socket_local_t *localOfRecord(const EDC_IPC_record *record) {
  const auto *origin = static_cast<const socket_private_t *>(record->private_data);
  return origin && origin->transport ? socket_local(origin->transport->info) : nullptr;
}

void ed_socket_connectionMade(EDC_IPC_record *record) {
  socket_local_t *local = localOfRecord(record);
  if (!local) return;
  ++local->connections_made;
  // A configured size of 0 means none was set, and the record then keeps the value it already has.
  if (local->max_event_size) record->max_event_size = local->max_event_size;
  record->handle->receive_limit = local->receive_limit;
  ED_TRACE(ED_TR1, MODULE, "connection info %s", "connection Made");
  ED_TRACE(ED_TR1, MODULE, "connection Made [%ld]", local->connections_made);
}

int ed_socket_connection_match(EDC_IPC_record *record, void *server) {
  socket_local_t *local = localOfRecord(record);
  const auto *origin = static_cast<const socket_private_t *>(record->private_data);
  if (!local || origin->target_index >= local->max_receivers) return 0;
  receiver_t *receiver = local->receivers[origin->target_index];
  // The server is compared by identity with the slot's present content, so once stop_receiver has
  // emptied the slot, the old server no longer matches.
  if (!receiver || __atomic_load_n(&receiver->server, __ATOMIC_ACQUIRE) != server) return 0;
  ED_TRACE(ED_TR2, MODULE, "Matched connection!");
  return 1;
}

// The zeroed memory is a meaningful start state: no server, no accept thread, no portmapper use
// and nothing registered. The condition is created once here and serves each later start and stop
// until destroyReceiver.
receiver_t *createReceiver(int index, int queue) {
  auto *receiver = static_cast<receiver_t *>(doCalloc(1, sizeof(receiver_t)));
  receiver->target_index = index;
  receiver->pm_number = RECEIVER_PROGRAM;
  receiver->pm_version = 1;
  receiver->max_queue = queue;
  receiver->accept_args.ended = createCondition();
  return receiver;
}

// Frees the memory without stopping anything, so the server slot must be empty and the accept
// thread ended before the call. Null is accepted, which lets reset_receivers run over slots not
// yet filled.
void destroyReceiver(receiver_t *receiver) {
  if (!receiver) return;
  destroyCondition(receiver->accept_args.ended);
  doFree(receiver->pm_name);
  doFree(receiver);
}

bool named(const char *name) { return name && *name; }

// Registers the receiver's port: 1 registered, 0 not.
int rcvr_portmapper(receiver_t *receiver, unsigned short port) {
  ED_TRACE(ED_TR1, MODULE, "attmpt to rgstr [%d] wth portmapper", port);
  // The slot must already hold the server, which is why start_receiver publishes it before
  // registering.
  if (!__atomic_load_n(&receiver->server, __ATOMIC_ACQUIRE)) {
    ED_TRACE(ED_WNG, MODULE, "invld hndl");
    return 0;
  }
  long program = 0, version = 1;
  if (mok_rpc_number(named(receiver->pm_name) ? receiver->pm_name : MOK_DEFAULT_SERVICE, &program)) {
    if (named(receiver->pm_name) && receiver->pm_version) version = receiver->pm_version;
  } else {
    // This follows the same rule as the lookup side in programOf: with neither a database entry
    // nor a number, both sides arrive at 100033057 version 1.
    program = receiver->pm_number ? receiver->pm_number : long{MOK_DEFAULT_PROGRAM};
    if (receiver->pm_number && receiver->pm_version) version = receiver->pm_version;
  }
  ED_TRACE(ED_TR1, MODULE, "rpc:use version [%d]", static_cast<int>(version));
  ED_TRACE(ED_TR1, MODULE, "rgstrng with portmapper [%ld]:[%d]...", program, static_cast<int>(version));
  if (!mok_pmap_set(static_cast<unsigned long>(program), static_cast<unsigned long>(version), IPPROTO_TCP, port)) {
    ED_TRACE(ED_WNG, MODULE, "Cannot register with portmapper [%ld]:[%d]:%d", program, static_cast<int>(version), port);
    return 0;
  }
  // The pair is remembered so that stop_receiver withdraws exactly what was registered, even if
  // the pm fields have changed since. A nonzero program doubles as the mark that there is
  // something to withdraw.
  receiver->registered_program = program;
  receiver->registered_version = version;
  ED_TRACE(ED_TR1, MODULE, "rgstrd  with portmapper[%s] #[%ld]:[%d]",
           named(receiver->pm_name) ? receiver->pm_name : MOK_DEFAULT_SERVICE, program, static_cast<int>(version));
  return 1;
}

// 0 started, -1 no server, -2 registration failed (the server is not kept).
int start_receiver(socket_local_t *local, receiver_t *receiver, unsigned short port) {
  const Target_t *target = local->targets[receiver->target_index];
  ED_TRACE(ED_TR1, MODULE, "trying create Server on port [%d]", port);
  // The port goes in by address, so the value printed and registered below is the one held after
  // the server was created.
  eipc_handle *server = EDC_IPC_create_server(target->address, &port, receiver->max_queue);
  if (!server) {
    ED_TRACE(ED_WNG, MODULE, "Could not create ipc server on port %d", port);
    return -1;
  }
  server->non_blocking = 1;
  // The release store pairs with the acquire loads elsewhere, so a thread that sees the pointer
  // also sees the fields set before it.
  __atomic_store_n(&receiver->server, server, __ATOMIC_RELEASE);
  printf("<%d>\n", port);
  // Without the flush the line could sit in the buffer when stdout is a pipe or a file.
  fflush(stdout);
  ED_TRACE(ED_TR1, MODULE, "Server on port [%d]", port);
  if (!receiver->use_portmapper) return 0;
  if (!rcvr_portmapper(receiver, port)) {
    ED_TRACE(ED_ERR, MODULE, "failed portmapper");
    // The slot is emptied before the server is destroyed, so that a later load cannot pick up a
    // pointer to a destroyed handle.
    __atomic_store_n(&receiver->server, static_cast<eipc_handle *>(nullptr), __ATOMIC_RELEASE);
    EDC_IPC_destroy_server(server);
    return -2;
  }
  ED_TRACE(ED_TR1, MODULE, "Portmapper successful");
  return 0;
}

void recvr_start_wait_for_connection(socket_local_t *local, receiver_t *receiver) {
  const Target_t *target = local->targets[receiver->target_index];
  ED_TRACE(ED_TR1, MODULE, "starting wait for port [%d]", ntohs(target->port));
  EDC_accept_args &args = receiver->accept_args;
  args.pool = local->pool;
  // The thread gets the address of the slot and not the server itself, so stop_receiver can empty
  // the slot while the thread runs.
  args.server_slot = &receiver->server;
  args.lock = local->lock;
  args.connection_made = ed_socket_connectionMade;
  args.match = ed_socket_connection_match;
  args.value = 0;
  args.channel_type = EDC_RECEPTION;
  // localOfRecord reads this structure back; its target index selects the receiver in
  // ed_socket_connection_match.
  receiver->private_record = {receiver->target_index, local->transport};
  args.private_data = &receiver->private_record;
  args.wake = local->wake;
  ED_TRACE(ED_TR1, MODULE, "Spinning wait_for_connection thread");
  receiver->accepting = 1;
  if (runThread(EdcIpcAcceptThread, &args) != 0) {
    ED_TRACE(ED_ERR, MODULE, "runThread() failed!!!!");
    // With no thread running, nothing would signal the ended condition, and stop_receiver would
    // wait on it if accepting stayed set.
    receiver->accepting = 0;
  }
}

void stop_receiver(socket_local_t *local, receiver_t *receiver) {
  // Taking the server by exchange lets just one caller go on to stop it; a second call finds null
  // and returns, so stopping twice does no harm.
  eipc_handle *server = __atomic_exchange_n(&receiver->server, static_cast<eipc_handle *>(nullptr), __ATOMIC_ACQ_REL);
  if (!server) return;
  // The target is still read here, so the target list must outlive the running receivers.
  ED_TRACE(ED_TR1, MODULE, "Stopping listener on [%d]", ntohs(local->targets[receiver->target_index]->port));
  EDC_pool_wake(local->pool);
  eipc_shutdown(server);
  // The wait keeps the server and the accept arguments alive until the thread is done with them;
  // accepting is 0 when no thread was started.
  if (receiver->accepting) {
    waitOnCondition(receiver->accept_args.ended);
    receiver->accepting = 0;
  }
  if (receiver->registered_program) {
    ED_TRACE(ED_TR1, MODULE, "unsetting port_mapper [%ld:%ld]", receiver->registered_program,
             receiver->registered_version);
    mok_pmap_unset(static_cast<unsigned long>(receiver->registered_program),
                   static_cast<unsigned long>(receiver->registered_version));
    // Cleared so that a later start without the portmapper does not lead to another unset.
    receiver->registered_program = receiver->registered_version = 0;
  }
  EDC_IPC_destroy_server(server);
}

}  // namespace

// Replaces the receivers with fresh ones and returns how many were made. Old ones are freed
// without being stopped, so servers that run must be stopped first. Slot i always belongs to
// target i.
int reset_receivers(socket_local_t *local) {
  ED_TRACE(ED_TR1, MODULE, "resetting receivers for %d targets", local->max_targets);
  int created = 0;
  for (int i = 0; i < local->max_targets && i < local->max_receivers; ++i) {
    ED_TRACE(ED_TR1, MODULE, "trying target @ [%d]", i);
    ED_TRACE(ED_TR1, MODULE, "creating receiver %s", local->targets[i]->name ? local->targets[i]->name : "");
    destroyReceiver(local->receivers[i]);
    local->receivers[i] = createReceiver(i, local->max_conn_queued);
    ED_TRACE(ED_TR1, MODULE, "receiver %d max Q", local->max_conn_queued);
    ++created;
  }
  return created;
}

int start_receiver_servers(socket_local_t *local) {
  ED_TRACE(ED_TR1, MODULE, "Start Receiver Servers");
  int started = 0;
  for (int i = 0; i < local->max_receivers; ++i) {
    receiver_t *receiver = local->receivers[i];
    // Receivers that already have a server are passed over, so a repeated call tries only those
    // that failed or were stopped.
    if (!receiver || __atomic_load_n(&receiver->server, __ATOMIC_ACQUIRE)) continue;
    const Target_t *target = local->targets[receiver->target_index];
    ED_TRACE(ED_TR1, MODULE, "starting listener on [%d]", ntohs(target->port));
    if (receiver->use_portmapper || target->use_portmapper) {
      ED_TRACE(ED_TR1, MODULE, "portmapper is to be attempted");
      if (named(target->pm_name)) {
        doFree(receiver->pm_name);
        // The receiver keeps its own copy, which destroyReceiver frees; the copy from an earlier
        // start is released first.
        receiver->pm_name = doStrdup(target->pm_name);
      }
      // These replace the values from createReceiver even when the target has 0, and
      // rcvr_portmapper then falls back to its defaults.
      receiver->pm_number = target->pm_number;
      receiver->pm_version = target->pm_version;
      receiver->use_portmapper = 1;
    }
    // Counts only the servers started by this call: with three receivers of which one is already
    // running and one fails, the result is 1.
    if (start_receiver(local, receiver, ntohs(target->port)) == 0) ++started;
  }
  EDC_IPC_clear_all_poll_flags(local->pool);
  return started;
}

int recvr_start_wait(socket_local_t *local) {
  int waiting = 0;
  for (int i = 0; i < local->max_receivers; ++i) {
    receiver_t *receiver = local->receivers[i];
    if (!receiver || receiver->accepting || !__atomic_load_n(&receiver->server, __ATOMIC_ACQUIRE)) continue;
    recvr_start_wait_for_connection(local, receiver);
    // accepting is 1 or 0, so a thread that could not be started adds nothing to the count.
    waiting += receiver->accepting;
  }
  return waiting;
}

// The receivers themselves are kept, so start_receiver_servers and recvr_start_wait can bring them
// up again.
void stop_receiver_servers(socket_local_t *local) {
  for (int i = 0; i < local->max_receivers; ++i)
    if (local->receivers[i]) stop_receiver(local, local->receivers[i]);
}

void destroy_receiver_servers(socket_local_t *local) {
  for (int i = 0; i < local->max_receivers; ++i) {
    if (!local->receivers[i]) continue;
    ED_TRACE(ED_TR1, MODULE, "Receiver @ [%d] stopping", i);
    stop_receiver(local, local->receivers[i]);
    ED_TRACE(ED_TR1, MODULE, "Receiver @ [%d] stopped", i);
    ED_TRACE(ED_TR1, MODULE, "Receiver @ [%d] destroying", i);
    destroyReceiver(local->receivers[i]);
    // The emptied slot makes the other loops, and the match callback, skip this index; the array
    // itself is not freed here.
    local->receivers[i] = nullptr;
    ED_TRACE(ED_TR1, MODULE, "Receiver @ [%d] destroyed", i);
  }
  ED_TRACE(ED_TR1, MODULE, "Destroyed  Receivers...");
}
