// Fuzz target: the resumable receive over an arbitrary byte stream, written into a socket pair
// in pieces whose sizes the input's first bytes choose, read after each piece from the
// non-blocking end until the receive wants more.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "event_delivery/ipc/Eipc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 2) return 0;
  const size_t cuts = data[0] % 8 + 1;
  if (size < 1 + cuts) return 0;
  const std::uint8_t *pieces = data + 1;
  const char *stream = reinterpret_cast<const char *>(data + 1 + cuts);
  size_t left = size - 1 - cuts;
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return 0;
  fcntl(ends[0], F_SETFL, O_NONBLOCK);
  eipc_handle *handle = eipc_new_handle();
  handle->fd = ends[0];
  handle->kind = EIPC_REMOTE;
  handle->receive_limit = 4096;
  eipc_msg *message = nullptr;
  bool ended = false;
  for (size_t piece = 0; left && !ended; ++piece) {
    size_t length = pieces[piece % cuts] + 1;
    if (length > left) length = left;
    if (write(ends[1], stream, length) != static_cast<ssize_t>(length)) break;
    stream += length;
    left -= length;
    int error = 0;
    for (;;) {
      if (eipc_recv_msg(handle, &message, &error) == 0) {
        eipc_msg_free(message);
        message = nullptr;
        continue;
      }
      if (error != EIPC_EAGAIN) ended = true;
      break;
    }
  }
  eipc_msg_free(message);
  eipc_destroy_handle(handle);
  close(ends[1]);
  return 0;
}
