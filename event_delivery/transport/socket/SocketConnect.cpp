// Connections of the send direction: finding a target that takes a connection, the ping gate
// and the portmapper before a connect, the re-resolution of a target given by host name, and
// the replacement of the current connection by one to the primary target.
#include <arpa/inet.h>

#include "event_delivery/lib/Diagnostics.h"
#include "event_delivery/lib/Memory.h"
#include "event_delivery/lib/Runtime.h"
#include "event_delivery/transport/socket/PortMapper.h"
#include "event_delivery/transport/socket/internal/SocketLocal.h"

namespace {

// get_connection tries one target or all of them in order, and get_connection_n decides for a
// single target which attempts to make. An attempt goes through connect_target, which passes the
// ping gate, finds the port and connects, and then install, which records the result in ipch,
// current and connection_name. A set ipch means connected, and success is judged by it. If the
// attempts fail, reResolve gets one last try with a fresh address. replaceConnection takes the
// same path but leaves the old connection in place until the new one exists.
constexpr const char *MODULE = "ed_socket_t";

// Gives the ending that completes the word "connection" in the traces: "connection-oriented" or
// "connectionless".
const char *modeWord(const socket_local_t *local) {
  return local->mok_delivery == SOCKET_CONNECTION_ORIENTED ? "-oriented" : "less";
}

// A new connection to target index, after the ping and, when allowed, the portmapper; null
// when there is none.
eipc_handle *connect_target(socket_local_t *local, int index, bool allowPortMapper) {
  // The current connection in local is not touched here, which is what lets replaceConnection open
  // a second one beside it.
  Target_t *target = local->targets[index];
  if (!ping_destination(local, target)) {
    ED_TRACE(ED_WNG, MODULE, "Ping failed - do not try to connect");
    return nullptr;
  }
  if (allowPortMapper && target->use_portmapper) {
    ED_TRACE(ED_TR1, MODULE, "Get port from portmapper");
    // The answer overwrites the target's port, already in network order. A failed lookup stores 0,
    // so the check below abandons the attempt; a port that was found remains for later attempts.
    target->port = mok_get_port_for_target(target);
  }
  if (!target->port) {
    ED_TRACE(ED_WNG, MODULE, "Connection attempt abandoned: the port [%d] cannot be used", ntohs(target->port));
    return nullptr;
  }
  char text[64];
  ED_TRACE(ED_TR1, MODULE, "Connecting to <%s>", targetStr(target, text, sizeof text));
  int error = 0;
  eipc_handle *connection = eipc_create_remote_client(target->address, target->port, &error);
  if (!connection) ED_TRACE(ED_WNG, MODULE, "failed to connect on channel: %s ", target->name);
  return connection;
}

// Takes over the connection but does not close an earlier one: the caller must have made sure that
// ipch is null or already destroyed.
void install(socket_local_t *local, int index, eipc_handle *connection) {
  local->ipch = connection;
  local->current = index;
  doFree(local->connection_name);
  local->connection_name = doStrdup(local->targets[index]->name);
  char *text = printTarget_str(local->targets[index]);
  ED_TRACE(ED_TR1, MODULE, "Connected to %s", text);
  doFree(text);
}

int simple_connect(socket_local_t *local, int index, bool allowPortMapper) {
  eipc_handle *connection = connect_target(local, index, allowPortMapper);
  if (!connection) return -1;
  install(local, index, connection);
  return 0;
}

// After a failed connect: a target given by host name is resolved again, and connected to
// when its address changed.
void reResolve(socket_local_t *local, int index) {
  Target_t *target = local->targets[index];
  if (target->kind != TARGET_NAME) {
    ED_TRACE(ED_WNG, MODULE, "host address was provided in numerical format - connection%s", modeWord(local));
    ED_TRACE(ED_WNG, MODULE, "will not attempt to re-resolve host [%s]", target->host);
    ED_TRACE(ED_WNG, MODULE, "will not attempt to re-resolve");
    return;
  }
  ED_TRACE(ED_TR1, MODULE, "reResolving connection information");
  ED_TRACE(ED_TR1, MODULE, "Evaluating: [%s]", target->host);
  // Kept because target_resolute changes the target in place, and only a different address is
  // worth another attempt.
  const in_addr_t before = target->address;
  target_resolute(target);
  char text[INET_ADDRSTRLEN];
  struct in_addr address {target->address};
  inet_ntop(AF_INET, &address, text, sizeof text);
  if (target->address == before) {
    ED_TRACE(ED_TR1, MODULE, "Matched [%s] with [%s] ip address unchanged.", target->host, text);
    ED_TRACE(ED_TR1, MODULE, "connection information is the same");
    return;
  }
  ED_TRACE(ED_WNG, MODULE, "re-resolved host name to IP address for connection%s", modeWord(local));
  ED_TRACE(ED_WNG, MODULE, "Hostname: %s ip: %s", target->host, text);
  // The outcome shows only in ipch, which get_connection_n checks afterwards. Calling
  // simple_connect rather than get_connection_n keeps this to one further attempt without
  // recursion.
  simple_connect(local, index, true);
}

}  // namespace

int ping_destination(socket_local_t *local, const Target_t *target) {
  mok_handle *handle = socket_handle(local);
  const int timeout = handle ? handle->ping_timeout : 0;
  const int calls = handle ? handle->ping_calls : 0;
  // A timeout of 0, or no handle, switches the gate off and lets the connect go ahead. A timeout
  // with no calls allowed shuts it, since nothing could show the target to be reachable.
  if (timeout == 0) return 1;
  if (calls <= 0) return 0;
  char text[INET_ADDRSTRLEN];
  struct in_addr address {target->address};
  inet_ntop(AF_INET, &address, text, sizeof text);
  for (int call = 1; call <= calls; ++call) {
    ED_TRACE(ED_TR1, MODULE, "ping call #%d to <%s> timeout <%d>", call, text, timeout);
    const bool reached = ed_ping(target->address, timeout) > 0;
    ED_TRACE(ED_TR1, MODULE, "ping call #%d ended with %s", call, reached ? "SUCCESS" : "ERROR");
    if (reached) return 1;
    // The second ping follows the first at once; with three calls that all fail, the pauses come
    // after the second and the third.
    if (call > 1) ed_sleep(0, 10);
  }
  return 0;
}

// Can be called without a connection. connection_name keeps the last name until install replaces
// it.
void close_connection(socket_local_t *local) {
  if (!local->ipch) return;
  eipc_destroy_handle(local->ipch);
  local->ipch = nullptr;
  local->current = -1;
}

int get_connection_n(socket_local_t *local, int index) {
  if (index < 0 || index >= local->max_targets) return -1;
  const Target_t *target = local->targets[index];
  if (local->mok_delivery == SOCKET_CONNECTION_ORIENTED) {
    // An open connection is kept whichever target it leads to; index matters only when a new one
    // has to be made.
    if (local->ipch) return 0;
    simple_connect(local, index, true);
  } else {
    // The known port is tried first without asking the portmapper, which is consulted only if that
    // gave no connection. A target with port 0 skips straight to the second step.
    if (!local->ipch && target->port) simple_connect(local, index, false);
    if (!local->ipch && target->use_portmapper) simple_connect(local, index, true);
  }
  if (!local->ipch) reResolve(local, index);
  return local->ipch ? 0 : -1;
}

int get_connection(socket_local_t *local, int index) {
  // A negative index asks for a search from target 0 upwards, so earlier targets are preferred and
  // the first success ends it.
  if (index >= 0) return get_connection_n(local, index);
  ED_TRACE(ED_TR1, MODULE, "Searching for connected channel");
  for (int i = 0; i < local->max_targets; ++i)
    if (get_connection_n(local, i) == 0) return 0;
  return -1;
}

int replaceConnection(socket_local_t *local, int index) {
  if (index < 0 || index >= local->max_targets) return -1;
  // The new connection is made first, so on failure the old one stays in use and -1 is returned.
  // No re-resolution is tried on this path.
  eipc_handle *connection = connect_target(local, index, true);
  if (!connection) return -1;
  if (local->ipch) {
    ED_TRACE(ED_TR1, MODULE, "closing current connection");
    // The old handle has to go before install overwrites ipch, the pointer through which it is
    // reached.
    eipc_destroy_handle(local->ipch);
  }
  install(local, index, connection);
  return 0;
}
