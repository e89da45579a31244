/*
 * Creates listening sockets and accepts connections from them. eipc_create_remote_server makes the
 * socket, has eipc_bind choose between the given port and the configured range list, then listens;
 * on a failure after the handle exists, destroying the handle also closes the socket.
 * eipc_remote_accept waits a bounded time for a connection and returns a new handle that takes its
 * kind and blocking mode from the server's.
 */
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "event_delivery/ipc/EipcSocket.h"
#include "event_delivery/ipc/RangeList.h"
#include "event_delivery/lib/Diagnostics.h"
#include "event_delivery/lib/Memory.h"

using namespace event_delivery::ipc;

namespace {

constexpr const char *MODULE = "ed_socket_impl";
constexpr int ACCEPT_WAIT_MS = 500;

// Address and port must already be in network order; on -1 errno still holds the reason for the
// caller to sort out.
int bindOne(int fd, in_addr_t address, unsigned short port) {
  struct sockaddr_in local {};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = address;
  local.sin_port = port;
  return bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
}

// Binds the first port of the list that can be bound: 0, or -1 with the error.
int bindFromRanges(int fd, in_addr_t address, const unsigned short *ranges, int *error) {
  // Port 0 ends the walk, so it can't be a member of the list. The list holds host-order ports,
  // hence the htons.
  for (unsigned short port = range_first(ranges); port; port = range_next(ranges, port)) {
    if (bindOne(fd, address, htons(port)) == 0) return 0;
    // These three errors concern the single port, so the walk goes on with the next one; any other
    // error ends it at once.
    if (errno == EACCES) {
      ED_TRACE(ED_TR1, MODULE, "access violation");
    } else if (errno == EINVAL) {
      ED_TRACE(ED_TR1, MODULE, "invalid");
    } else if (errno == EADDRINUSE) {
      ED_TRACE(ED_TR1, MODULE, "address in use");
    } else {
      *error = EIPC_ESYSCALL;
      return -1;
    }
  }
  *error = EIPC_EADDRINUSE;
  return -1;
}

}  // namespace

extern "C" {

int eipc_bind(eipc_handle *handle, in_addr_t address, unsigned short port, const unsigned short *ranges, int *error) {
  if (!handle || handle->fd < 0) {
    *error = EIPC_EINVAL;
    return -1;
  }
  // An empty list starts with 0 and is treated like no list: the bind below then passes port 0 and
  // the kernel picks a free port.
  if (port == 0 && ranges && ranges[0]) return bindFromRanges(handle->fd, address, ranges, error);
  if (bindOne(handle->fd, address, port) == 0) return 0;
  ED_TRACE(ED_WNG, MODULE, "failed to bind");
  *error = errno == EADDRINUSE ? EIPC_EADDRINUSE : EIPC_ESYSCALL;
  return -1;
}

eipc_handle *eipc_create_remote_server(in_addr_t address, unsigned short port, int backlog, int *error) {
  ED_TRACE(ED_TR1, MODULE, "eipc_create_remote_server");
  int fd = createSocket(SOCK_STREAM, 0, error);
  if (fd < 0) {
    ED_TRACE(ED_WNG, MODULE, "eipc_create_remote_server failed to create fd handle");
    return nullptr;
  }
  eipc_handle *handle = eipc_new_handle();
  handle->fd = fd;
  handle->server = 1;
  handle->kind = EIPC_REMOTE;
  // Has to be set before the bind. It lets a restarted server take its fixed port again while old
  // connections linger in TIME_WAIT.
  if (port) {
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  ED_TRACE(ED_TR2, MODULE, "initializing handle->fd  %ld ", static_cast<long>(fd));
  ED_TRACE(ED_TR1, MODULE, "using address %s and port %d", address == htonl(INADDR_ANY) ? "INADDR_ANY" : "of target",
           ntohs(port));
  // The range list matters only when no port was asked for; it is a copy of its own, freed right
  // after the bind.
  unsigned short *ranges = port ? nullptr : range_new(mok_get_port_range());
  int bound = eipc_bind(handle, address, port, ranges, error);
  doFree(ranges);
  // With backlog 0 the socket is bound but does not listen.
  if (bound == 0 && backlog && listen(fd, backlog) != 0) {
    ED_TRACE(ED_WNG, MODULE, "failed to listen");
    *error = EIPC_ESYSCALL;
    bound = -1;
  }
  if (bound != 0) {
    eipc_destroy_handle(handle);
    return nullptr;
  }
  // Holds the port asked for, not the one bound. When it is 0, eipc_query looks the real one up
  // with getsockname.
  handle->port = port;
  return handle;
}

eipc_handle *eipc_remote_accept(eipc_handle *server, int *error) {
  if (!server || server->fd < 0) {
    *error = EIPC_EINVAL;
    return nullptr;
  }
  struct pollfd entry {server->fd, POLLIN, 0};
  // A time-out, an interrupted poll and a real failure all give the same EIPC_ESYSCALL, so a
  // caller that polls for connections can't take it as fatal.
  if (poll(&entry, 1, ACCEPT_WAIT_MS) <= 0 || !(entry.revents & POLLIN)) {
    *error = EIPC_ESYSCALL;
    return nullptr;
  }
  // An accepted socket doesn't inherit O_NONBLOCK on Linux, so the mode is passed explicitly.
  int fd = accept4(server->fd, nullptr, nullptr, SOCK_CLOEXEC | (server->non_blocking ? SOCK_NONBLOCK : 0));
  if (fd < 0) {
    if (errno == EMFILE) ED_TRACE(ED_ERR, MODULE, "create_fd: EMFILE");
    *error = errno == EMFILE ? EIPC_EMFILE : EIPC_ESYSCALL;
    return nullptr;
  }
  ED_TRACE(ED_TR2, MODULE, "socket accepted");
  eipc_handle *handle = eipc_new_handle();
  handle->fd = fd;
  handle->kind = server->kind;
  handle->non_blocking = server->non_blocking;
  handle->peer = static_cast<sockaddr_in *>(doCalloc(1, sizeof(sockaddr_in)));
  socklen_t size = sizeof(sockaddr_in);
  // The peer address is part of a valid accepted handle; if the connection is already gone here,
  // the handle is destroyed with its socket.
  if (getpeername(fd, reinterpret_cast<sockaddr *>(handle->peer), &size) != 0) {
    ED_TRACE(ED_WNG, MODULE, "Failed to get peer info");
    *error = EIPC_ESYSCALL;
    eipc_destroy_handle(handle);
    return nullptr;
  }
  ED_TRACE(ED_TR2, MODULE, "Peer info retrieved.");
  return handle;
}

eipc_handle *eipc_accept(eipc_handle *server, int *error) { return eipc_remote_accept(server, error); }

}  // extern "C"
