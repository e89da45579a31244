// The accept thread of a listening server: it puts each new connection into the pool and
// waits at the pool's admission limit. It ends once its server slot is empty; whoever empties
// the slot shuts the server down, which wakes a pending accept, and waits for `ended`.
#include "event_delivery/ipc/server/EdcIpc.h"
#include "event_delivery/lib/Diagnostics.h"

namespace {

constexpr const char *MODULE = "ed_c_ipc_accept";

eipc_handle *serverOf(const EDC_accept_args *args) { return __atomic_load_n(args->server_slot, __ATOMIC_ACQUIRE); }

int stillServing(void *args) { return serverOf(static_cast<EDC_accept_args *>(args)) != nullptr; }

void admit(EDC_accept_args *args, eipc_handle *connection) {
  ED_TRACE(ED_TR1, MODULE, "** ACCEPT !!!! ***");
  takeLock(args->lock);
  ED_TRACE(ED_TR1, MODULE, "EdIpcAcceptThread accepted a new connection of type %c", args->channel_type);
  EDC_IPC_record *record = EDC_IPC_POOL_add_eipc_handle(args->pool, connection, args->channel_type, args->value);
  if (record) {
    record->private_data = args->private_data;
    record->match = args->match;
    EDC_set_input(record);
    if (args->connection_made) args->connection_made(record);
  } else {
    eipc_destroy_handle(connection);
  }
  releaseLock(args->lock);
  eipc_wake(args->wake);
}

}  // namespace

extern "C" void *EdcIpcAcceptThread(void *argument) {
  auto *args = static_cast<EDC_accept_args *>(argument);
  ED_TRACE(ED_TR1, MODULE, "EdIpcAcceptThread begins waiting for connections");
  while (eipc_handle *server = serverOf(args)) {
    int error = 0;
    eipc_handle *connection = eipc_accept(server, &error);
    ed_sleep(0, 0);
    if (connection) {
      admit(args, connection);
      EDC_pool_safety_wait(args->pool, stillServing, args);
    } else if (error == EIPC_ECLOSED) {
      ED_TRACE(ED_ERR, MODULE, "ipc_accept failed (error %d)", error);
      break;
    }
  }
  ED_TRACE(ED_TR1, MODULE, "EdIpcAcceptThread exiting");
  signalCondition(args->ended);
  return nullptr;
}
