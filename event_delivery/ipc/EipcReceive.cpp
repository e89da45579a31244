/*
 * Reassembles framed messages from a byte stream that may deliver them in pieces of any size. The
 * eipc_msg record carries the progress from call to call: first the 36 header bytes are gathered,
 * then examined, which sets the total and allocates the payload, and then the payload is filled.
 * eipc_recv_msg makes one such step and reports 68 while bytes are missing; eipc_recv repeats it
 * until the message is whole or fails. A separate check peeks at a connection to see whether the
 * peer has gone.
 */
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "event_delivery/ipc/Eipc.h"
#include "event_delivery/lib/Diagnostics.h"
#include "event_delivery/lib/Memory.h"

namespace {

constexpr const char *MODULE = "ed_eipc";

unsigned getWord(const unsigned char *at) {
  unsigned value;
  // Copied rather than read through a cast pointer, so the address needs no alignment.
  memcpy(&value, at, sizeof value);
  return ntohl(value);
}

// One receive into buffer: the bytes read, or -1 with the error (the peer closing is 67).
long receiveSome(eipc_handle *handle, char *buffer, long wanted, int *error) {
  ssize_t got = recv(handle->fd, buffer, static_cast<size_t>(wanted), 0);
  if (got > 0) return got;
  // A read of 0 bytes means end of stream only because the callers ask for at least one byte.
  if (got == 0) {
    *error = EIPC_ECLOSED;
  } else if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
    *error = EIPC_EAGAIN;
  } else if (errno == EPIPE || errno == ECONNRESET || errno == ETIMEDOUT) {
    *error = EIPC_ECLOSED;
  } else {
    *error = EIPC_ESYSCALL;
  }
  return -1;
}

// A limit of 0 or below selects the default, so a zeroed handle is still bounded.
long limitOf(const eipc_handle *handle) {
  return handle->receive_limit > 0 ? handle->receive_limit : long{EIPC_DEFAULT_RECEIVE_LIMIT};
}

// Takes the fields of a complete header: 0, or -1 with 73 for a bad magic or a length above
// the handle's limit, for which nothing is allocated.
int examineHeader(eipc_handle *handle, eipc_msg *message, int *error) {
  memcpy(message->magic, message->header, 8);
  if (memcmp(message->magic, EIPC_DATA_MAGIC, 8) != 0 && memcmp(message->magic, EIPC_CONTROL_MAGIC, 8) != 0) {
    fprintf(stderr, "Corrupted IPC message received\n");
    *error = EIPC_ECORRUPT;
    return -1;
  }
  // The offsets mirror eipc_make_header; the reserved words at 12, 16 and 24 and the first-chunk
  // length at 32 are not looked at.
  message->type_word = getWord(message->header + 8);
  message->kind = getWord(message->header + 20);
  message->total = getWord(message->header + 28);
  // The length comes from the peer, so it is checked before it sizes an allocation.
  if (static_cast<long>(message->total) > limitOf(handle)) {
    ED_TRACE(ED_WNG, MODULE, "message of %u bytes exceeds the limit of %ld", message->total, limitOf(handle));
    *error = EIPC_ECORRUPT;
    return -1;
  }
  // An empty message has a null payload and is complete as soon as its header is.
  message->payload = message->total ? static_cast<char *>(doMalloc(message->total)) : nullptr;
  return 0;
}

}  // namespace

extern "C" {

void eipc_msg_free(eipc_msg *message) {
  if (!message) return;
  // The payload is freed with the record unless it was taken out and the pointer set to null, as
  // eipc_recv does.
  doFree(message->payload);
  doFree(message);
}

int eipc_recv_msg(eipc_handle *handle, eipc_msg **slot, int *error) {
  if (!handle || handle->fd < 0 || !slot) {
    *error = EIPC_EINVAL;
    return -1;
  }
  if (!*slot) {
    ED_TRACE(ED_TR2, MODULE, "Allocating %d bytes for header", EIPC_HEADER_SIZE);
    *slot = static_cast<eipc_msg *>(doCalloc(1, sizeof(eipc_msg)));
  }
  eipc_msg *message = *slot;
  if (message->header_received < EIPC_HEADER_SIZE) {
    ED_TRACE(ED_TR2, MODULE, message->header_received ? "Get rest of header" : "receiving header");
    // Asks only for what the header still lacks, so no payload byte is read into it. With 20 bytes
    // in hand, the next read wants 16 at offset 20.
    long got = receiveSome(handle, reinterpret_cast<char *>(message->header) + message->header_received,
                           EIPC_HEADER_SIZE - message->header_received, error);
    if (got < 0) {
      if (*error != EIPC_EAGAIN) ED_TRACE(ED_TR1, MODULE, "No HEADER");
      return -1;
    }
    message->header_received += static_cast<int>(got);
    if (message->header_received < EIPC_HEADER_SIZE) {
      *error = EIPC_EAGAIN;
      return -1;
    }
    // Runs once, on the call that completes the header; a good header then goes straight on to the
    // payload.
    if (examineHeader(handle, message, error) != 0) return -1;
  }
  if (message->received < message->total) {
    ED_TRACE(ED_TR2, MODULE, "receiving data %d bytes", static_cast<int>(message->total - message->received));
    // One read per call. If 6 of 10 bytes arrive, received becomes 6 and the call returns 68; the
    // next call asks for 4 at offset 6.
    long got = receiveSome(handle, message->payload + message->received, message->total - message->received, error);
    if (got < 0) return -1;
    message->received += static_cast<unsigned>(got);
    if (message->received < message->total) {
      *error = EIPC_EAGAIN;
      return -1;
    }
  }
  // Tested after the payload has been read, so a refused control message has already been taken
  // off the stream in full.
  if (memcmp(message->magic, EIPC_CONTROL_MAGIC, 8) == 0) {
    ED_TRACE(ED_WNG, MODULE, "control message refused");
    *error = EIPC_ECORRUPT;
    return -1;
  }
  return 0;
}

int eipc_recv(eipc_handle *handle, char **payload, long *length, int *kind, int *type_word, int *error) {
  *payload = nullptr;
  *length = 0;
  eipc_msg *message = nullptr;
  int rc;
  if (handle) ++handle->recv_nesting;
  // The loop itself never pauses; it relies on a blocking handle, where the wait happens inside
  // recv.
  while ((rc = eipc_recv_msg(handle, &message, error)) != 0 && *error == EIPC_EAGAIN)
    ED_TRACE(ED_TR2, MODULE, "status %d   done %d  error %d", rc, message ? static_cast<int>(message->received) : 0,
             *error);
  if (handle) --handle->recv_nesting;
  if (rc == 0) {
    *payload = message->payload;
    *length = message->total;
    *kind = static_cast<int>(message->kind);
    *type_word = static_cast<int>(message->type_word);
    // The caller owns the payload now; without this the eipc_msg_free below would free it too.
    message->payload = nullptr;
  }
  eipc_msg_free(message);
  return rc;
}

// Without waiting: a hang-up or an error, or input that is the peer's close (a read of 0
// bytes), means closed; nothing, or bytes waiting, mean open.
int eipc_peer_closed(eipc_handle *handle) {
  // A missing handle or descriptor counts as closed.
  if (!handle || handle->fd < 0) return 1;
  struct pollfd entry {handle->fd, POLLIN | POLLRDHUP, 0};
  if (poll(&entry, 1, 0) <= 0) return 0;
  if (entry.revents & (POLLERR | POLLHUP | POLLNVAL | POLLRDHUP)) return 1;
  char byte;
  // MSG_PEEK leaves the byte in the queue, so the next message is still received from its start.
  ssize_t got = recv(handle->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

}  // extern "C"
