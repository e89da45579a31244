/*
 * Frames one payload and writes it to the socket in two parts: the header together with the first
 * chunk, then whatever remains. Both parts go through sendAll, which repeats until every byte is
 * written, so an error in either may leave the peer with a partial message.
 */
#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "event_delivery/ipc/Eipc.h"
#include "event_delivery/lib/Diagnostics.h"

namespace {

constexpr const char *MODULE = "ed_eipc";

void putWord(unsigned char *at, unsigned value) {
  value = htonl(value);
  memcpy(at, &value, sizeof value);
}

// Writes every byte; a write to a connection the peer closed fails instead of raising SIGPIPE.
int sendAll(int fd, const char *bytes, size_t length, int *error) {
  // send may accept fewer bytes than asked; the pointer and the length move on by what it took,
  // and a signal before any byte just repeats the call.
  while (length) {
    ssize_t sent = send(fd, bytes, length, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      *error = EIPC_ESYSCALL;
      return -1;
    }
    bytes += sent;
    length -= static_cast<size_t>(sent);
  }
  return 0;
}

}  // namespace

extern "C" {

void eipc_make_header(unsigned char *header, long length, int kind, int type_word) {
  // Every kind other than EIPC_DATA gets the control magic, which eipc_recv_msg refuses.
  memcpy(header, kind == EIPC_DATA ? EIPC_DATA_MAGIC : EIPC_CONTROL_MAGIC, 8);
  putWord(header + 8, static_cast<unsigned>(type_word));
  putWord(header + 12, 0);
  putWord(header + 16, 0);
  putWord(header + 20, static_cast<unsigned>(kind));
  putWord(header + 24, 0);
  putWord(header + 28, static_cast<unsigned>(length));
  // A length of 3 gives a first chunk of 3, a length of 10 gives 4.
  putWord(header + 32, static_cast<unsigned>(length < EIPC_FIRST_CHUNK ? length : long{EIPC_FIRST_CHUNK}));
}

int eipc_send(eipc_handle *handle, const char *bytes, long length, int kind, int type_word, int *error) {
  if (!handle || handle->fd < 0) {
    *error = EIPC_EINVAL;
    return -1;
  }
  // An empty payload counts as success, but not even a header is written.
  if (length <= 0) return 0;
  ED_TRACE(ED_TR2, MODULE, "send %d bytes", static_cast<int>(length));
  // Header and first chunk share one buffer: for 10 bytes, 40 go out here and the other 6
  // afterwards.
  unsigned char first[EIPC_HEADER_SIZE + EIPC_FIRST_CHUNK];
  const long chunk = length < EIPC_FIRST_CHUNK ? length : long{EIPC_FIRST_CHUNK};
  eipc_make_header(first, length, kind, type_word);
  memcpy(first + EIPC_HEADER_SIZE, bytes, static_cast<size_t>(chunk));
  if (sendAll(handle->fd, reinterpret_cast<const char *>(first), EIPC_HEADER_SIZE + chunk, error) != 0) return -1;
  if (length == chunk) return 0;
  ED_TRACE(ED_TR2, MODULE, "Send the rest");
  return sendAll(handle->fd, bytes + chunk, static_cast<size_t>(length - chunk), error);
}

}  // extern "C"
