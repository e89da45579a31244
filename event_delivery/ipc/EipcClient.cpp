/*
 * Opens an outgoing TCP connection and wraps the connected socket in a handle. The handle is made
 * only after the connect succeeds, so a failure leaves just the descriptor to close, and the
 * caller gets null with the error set.
 */
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "event_delivery/ipc/EipcSocket.h"
#include "event_delivery/lib/Diagnostics.h"

using namespace event_delivery::ipc;

namespace {

constexpr const char *MODULE = "ed_socket_impl";

// Connects; a connect that a signal interrupted goes on by itself, so its outcome is awaited
// rather than asked for again. 0, or the errno of the failure.
int connectTo(int fd, const sockaddr_in &peer) {
  if (connect(fd, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) == 0) return 0;
  if (errno != EINTR) return errno;
  struct pollfd entry {fd, POLLOUT, 0};
  // A signal during the wait only restarts it; there is no time limit here, so the kernel's own
  // connect time-out ends it.
  while (poll(&entry, 1, -1) < 0)
    if (errno != EINTR) return errno;
  // Being writable says only that the attempt is over; SO_ERROR tells how it ended, with 0 for a
  // connection.
  int failure = 0;
  socklen_t size = sizeof failure;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size) != 0) return errno;
  return failure;
}

}  // namespace

extern "C" eipc_handle *eipc_create_remote_client(in_addr_t address, unsigned short port, int *error) {
  int protocol = protocolNumber("tcp");
  // Without a "tcp" entry in the protocol database the constant IPPROTO_TCP is used.
  int fd = createSocket(SOCK_STREAM, protocol < 0 ? IPPROTO_TCP : protocol, error);
  if (fd < 0) return nullptr;
  setNoDelay(fd);
  struct sockaddr_in peer {};
  peer.sin_family = AF_INET;
  peer.sin_addr.s_addr = address;
  peer.sin_port = port;
  if (int failure = connectTo(fd, peer)) {
    *error = failure == ECONNREFUSED ? EIPC_ECLOSED : EIPC_ESYSCALL;
    ED_TRACE(ED_TR1, MODULE, "connect failed (errno %d)", failure);
    close(fd);
    return nullptr;
  }
  eipc_handle *handle = eipc_new_handle();
  handle->fd = fd;
  handle->kind = EIPC_REMOTE;
  return handle;
}
