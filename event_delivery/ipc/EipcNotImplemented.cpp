// Entry points of the IPC interface that this system never needs: each traces that it does
// nothing and reports 0.
#include "event_delivery/ipc/Eipc.h"
#include "event_delivery/lib/Diagnostics.h"

namespace {

constexpr const char *MODULE = "ed_eipc";

// The 0 is the same value other calls here return for success, so a caller can't tell from it that
// nothing was done; only the warning trace shows it.
int notImplemented(const char *name) {
  ED_TRACE(ED_WNG, MODULE, "%s", name);
  ED_TRACE(ED_WNG, MODULE, "-------- not implemented yet !!");
  return 0;
}

}  // namespace

// The #name operator makes the traced text from the same token as the function name, so the two
// can't drift apart.
#define EIPC_NOT_IMPLEMENTED(name) \
  int name(void) { return notImplemented(#name); }

extern "C" {
// Each use expands to a complete function definition, which is why no semicolon follows.
EIPC_NOT_IMPLEMENTED(eipc_local_accept)
EIPC_NOT_IMPLEMENTED(eipc_fd_get_set)
EIPC_NOT_IMPLEMENTED(eipc_recv_poll)
EIPC_NOT_IMPLEMENTED(eipc_default_set_input)
EIPC_NOT_IMPLEMENTED(eipc_default_clear_input)
EIPC_NOT_IMPLEMENTED(eipc_default_check_input)
EIPC_NOT_IMPLEMENTED(eipc_default_fd_get_set)
EIPC_NOT_IMPLEMENTED(eipc_cancel_accept)
EIPC_NOT_IMPLEMENTED(eipc_shutdown_hard)
EIPC_NOT_IMPLEMENTED(eipc_timed_send)
EIPC_NOT_IMPLEMENTED(eipc_timed_recv)
EIPC_NOT_IMPLEMENTED(eipc_new_remote_client_init)
EIPC_NOT_IMPLEMENTED(eipc_timed_accept)
EIPC_NOT_IMPLEMENTED(eipc_create_new_remote_client)
EIPC_NOT_IMPLEMENTED(eipc_create_new_remote_server)
EIPC_NOT_IMPLEMENTED(eipc_new_remote_server_init)
EIPC_NOT_IMPLEMENTED(eipc_create_privileged_remote_client)
EIPC_NOT_IMPLEMENTED(eipc_protocol_init)
}
