/*
 * Manages the life of the handle that wraps one descriptor, and defines the two magics the send
 * and receive code share. A handle starts zeroed with fd -1, gets its descriptor from whoever
 * creates it, and is given up by eipc_destroy_handle, which closes before it frees. The option and
 * query calls refuse a handle without a descriptor. Wake handles use the same structure over an
 * eventfd.
 */
#include <netinet/tcp.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "event_delivery/ipc/Eipc.h"
#include "event_delivery/lib/Diagnostics.h"
#include "event_delivery/lib/Memory.h"

namespace {
constexpr const char *MODULE = "ed_eipc";
}  // namespace

extern "C" {

// Eight characters with no terminating zero: compare and copy them with an explicit length of 8,
// not with string functions.
const char EIPC_DATA_MAGIC[8] = {'<', 'S', 'T', 'A', 'R', 'T', '>', '>'};
const char EIPC_CONTROL_MAGIC[8] = {'<', 'C', 'N', 'T', 'L', '>', '>', '>'};

eipc_handle *eipc_new_handle(void) {
  auto *handle = static_cast<eipc_handle *>(doCalloc(1, sizeof(eipc_handle)));
  // The zeroed fd would be descriptor 0, which is a valid one, so -1 has to mark "none".
  handle->fd = -1;
  return handle;
}

void eipc_close(eipc_handle *handle) {
  if (!handle || handle->fd < 0) return;
  ED_TRACE(ED_TR2, MODULE, "eipc_destroy_handle close");
  close(handle->fd);
  // Makes a second close harmless; otherwise it could hit a descriptor number reused elsewhere.
  handle->fd = -1;
}

void eipc_destroy_handle(eipc_handle *handle) {
  if (!handle) return;
  eipc_close(handle);
  doFree(handle->peer);
  doFree(handle);
}

void eipc_shutdown(eipc_handle *handle) {
  // Ends traffic both ways but keeps the descriptor, so the handle must still be closed.
  if (handle && handle->fd >= 0) shutdown(handle->fd, SHUT_RDWR);
}

int eipc_query(eipc_handle *handle, unsigned short *port, int *error) {
  if (!handle || handle->kind != EIPC_REMOTE || handle->fd < 0) {
    *error = EIPC_EINVAL;
    return -1;
  }
  // Port 0 means not known yet; the first successful query stores the answer, and later ones skip
  // the system call.
  if (!handle->port) {
    struct sockaddr_in address {};
    socklen_t size = sizeof address;
    if (getsockname(handle->fd, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
      *error = EIPC_EINVAL;
      return -1;
    }
    handle->port = address.sin_port;
  }
  *port = handle->port;
  return 0;
}

int eipc_get_sockopts(eipc_handle *handle, int level, int option, void *value, void *length, int *error) {
  if (!handle || handle->fd < 0) {
    *error = EIPC_EINVAL;
    return -1;
  }
  int rc = getsockopt(handle->fd, level, option, value, static_cast<socklen_t *>(length));
  // This is the raw errno, unlike the EIPC code set for a bad handle above.
  if (rc != 0) *error = errno;
  return rc;
}

int eipc_set_sockopts(eipc_handle *handle, int level, int option, const void *value, int length, int *error) {
  if (!handle || handle->fd < 0) {
    *error = EIPC_EINVAL;
    return -1;
  }
  int rc = setsockopt(handle->fd, level, option, value, static_cast<socklen_t>(length));
  if (rc != 0) *error = errno;
  return rc;
}

eipc_handle *eipc_create_wake(void) {
  int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) return nullptr;
  eipc_handle *wake = eipc_new_handle();
  wake->fd = fd;
  wake->kind = EIPC_LOCAL;
  return wake;
}

void eipc_wake(eipc_handle *wake) {
  if (wake && wake->fd >= 0) eventfd_write(wake->fd, 1);
}

void eipc_drain_wake(eipc_handle *wake) {
  eventfd_t count;
  // One read takes the whole count and resets it to 0, so three wakes need one drain. The eventfd
  // is non-blocking, so draining without a wake returns at once.
  if (wake && wake->fd >= 0) eventfd_read(wake->fd, &count);
}

}  // extern "C"
