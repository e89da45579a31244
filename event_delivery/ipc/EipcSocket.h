#pragma once
// Socket creation shared by the client and server sides of the IPC layer.
#include "event_delivery/ipc/Eipc.h"

namespace event_delivery::ipc {

// The protocol number of a protocol name ("tcp", "icmp"), or -1 when it is unknown.
int protocolNumber(const char *name);
// A new close-on-exec socket, retried while a signal interrupts; -1 with the IPC error.
int createSocket(int type, int protocol, int *error);
// Sets TCP_NODELAY; the setsockopt result.
int setNoDelay(int fd);

}  // namespace event_delivery::ipc
