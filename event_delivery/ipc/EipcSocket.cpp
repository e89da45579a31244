/*
 * Gives the client, the server and the ping code their common socket steps: protocol lookup,
 * creation with errors translated to EIPC codes, and switching off send delay.
 */
#include "event_delivery/ipc/EipcSocket.h"

#include <netdb.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>

#include "event_delivery/lib/Diagnostics.h"

namespace event_delivery::ipc {

namespace {
constexpr const char *MODULE = "ed_socket_impl";
}  // namespace

int protocolNumber(const char *name) {
  struct protoent entry {}, *found = nullptr;
  char buffer[1024];
  // The reentrant lookup keeps its strings in the local buffer; only the number leaves the
  // function, so the buffer may end with it.
  if (getprotobyname_r(name, &entry, buffer, sizeof buffer, &found) != 0 || !found) return -1;
  return found->p_proto;
}

int createSocket(int type, int protocol, int *error) {
  int fd;
  // Setting close-on-exec at creation leaves no moment in which a concurrent fork and exec could
  // inherit the socket.
  do fd = socket(AF_INET, type | SOCK_CLOEXEC, protocol);
  while (fd < 0 && errno == EINTR);
  if (fd >= 0) return fd;
  if (errno == EMFILE) {
    ED_TRACE(ED_ERR, MODULE, "create_fd: EMFILE");
    *error = EIPC_EMFILE;
  } else if (errno == ENOSPC) {
    ED_TRACE(ED_ERR, MODULE, "create_fd: ENOSPC");
    *error = EIPC_ENOSPC;
  } else {
    ED_TRACE(ED_ERR, MODULE, "system call open %d", errno);
    *error = EIPC_ESYSCALL;
  }
  return -1;
}

int setNoDelay(int fd) {
  int on = 1;
  // Small writes go out at once instead of waiting for earlier data to be acknowledged.
  return setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace event_delivery::ipc
