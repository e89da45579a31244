// What happens when a message, an end of communication or an error arrives on a connection.
#include "event_delivery/ipc/server/EdcIpc.h"
#include "event_delivery/ipc/server/Evmsg.h"
#include "event_delivery/lib/Diagnostics.h"

namespace {
constexpr const char *MODULE = "ed_c_recv_msg";
}  // namespace

extern "C" {

char *EDC_MSG_recv(EDC_IPC_record *record, char *payload, long length, long *out_length) {
  const long maximum = record->private_data ? record->max_event_size : long{EDC_DEFAULT_EVENT_SIZE};
  return evmsg_evaluate(payload, length, maximum, out_length);
}

void EDC_MSG_recv_end(EDC_pool *pool, EDC_IPC_record *record) { EDC_MSG_recv_err(pool, record, 0); }

void EDC_MSG_recv_err(EDC_pool *pool, EDC_IPC_record *record, int error) {
  ED_TRACE(ED_WNG, MODULE, "Comm. with MOK Agent broken (error %d)", error);
  EDC_IPC_shutdown(pool, record);
}

int EDC_process_recv(const char *payload, long length, long maximum, int *status) {
  return evmsg_evaluate_int(payload, length, maximum, status);
}

}  // extern "C"
