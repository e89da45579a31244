// Configuration of a socket transport: the targets, the delivery type and, for reception,
// the pool, backlog and poll settings with their clamping.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "event_delivery/lib/AgentConfig.h"
#include "event_delivery/lib/Diagnostics.h"
#include "event_delivery/lib/Memory.h"
#include "event_delivery/transport/socket/internal/SocketLocal.h"

namespace {

// The settings come from two places, the TransportInfo and the agent's keys, and are written into
// the socket_local_t. socket_configure fixes the order: limits first, then the targets, then the
// delivery type, and for reception the receiver array, whose size depends on the number of
// targets. Number keys pass through numberOf, and those with a range through clampInto as well. A
// key that is absent or unreadable leaves the field as it was, so defaults must be in place
// beforehand.
constexpr const char *MODULE = "ed_socket_t";

// Only the listed spellings count, so "Yes" does not match {"yes", "YES"}; a null value, from an
// absent key, matches nothing.
bool isOneOf(const char *value, std::initializer_list<const char *> words) {
  for (const char *word : words)
    if (value && strcmp(value, word) == 0) return true;
  return false;
}

// The decimal number of a key's value; false when the key is absent or not a number.
bool numberOf(mok_handle *handle, const char *key, long &number) {
  const char *value = mok_agent_getenv_r(handle, key);
  if (!value) return false;
  char *end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would reject
  // a good number.
  errno = 0;
  long parsed = strtol(value, &end, 10);
  // The whole text must be a number: "12" is taken, "12x" and "abc" are not, and number then stays
  // unchanged.
  if (end == value || *end || errno == ERANGE) {
    ED_TRACE(ED_WNG, MODULE, "%s value [%s] is not a number - ignored", key, value);
    return false;
  }
  number = parsed;
  return true;
}

// Stores a value within [minimum, maximum], warning when it had to be moved.
void clampInto(const char *key, long value, long minimum, long maximum, int &field) {
  if (value < minimum) {
    ED_TRACE(ED_WNG, MODULE, "%s value %d is less than minimum of %d setting to minimum", key, static_cast<int>(value),
             static_cast<int>(minimum));
    value = minimum;
  } else if (value > maximum) {
    ED_TRACE(ED_WNG, MODULE, "%s value %d is greater than maximum of %d setting to maximum", key,
             static_cast<int>(value), static_cast<int>(maximum));
    value = maximum;
  }
  // The cast to int comes after the clamping, so a long beyond the int range ends at a bound and
  // is not cut off.
  field = static_cast<int>(value);
}

void clampKey(mok_handle *handle, const char *key, long minimum, long maximum, int &field) {
  long value;
  if (numberOf(handle, key, value)) clampInto(key, value, minimum, maximum, field);
}

void receiveKeys(socket_local_t *local, mok_handle *handle) {
  long number;
  // Negative timeouts are dropped without a warning and the present value stays; seconds and
  // microseconds are set independently.
  if (numberOf(handle, "PollTimeout", number) && number >= 0) local->poll_seconds = number;
  if (numberOf(handle, "PollTimeout_u", number) && number >= 0) local->poll_microseconds = number;
  const char *option = mok_agent_getenv_r(handle, "OptionPortNotAvailable");
  if (isOneOf(option, {"ERROR", "error"})) local->port_unavail_option = PORT_ERROR;
  if (isOneOf(option, {"WAIT", "wait"})) local->port_unavail_option = PORT_WAIT;
  // ActiveConnections of 0 or less leaves the pool without a maximum.
  if (numberOf(handle, "ActiveConnections", number)) {
    if (number <= 0) {
      local->max_connections = 0;
    } else {
      // A value of 1 becomes 2 and 20000 becomes 10000, while 0 took the branch above and means no
      // maximum.
      clampInto("ActiveConnections", number, 2, 10000, local->max_connections);
    }
  }
  clampKey(handle, "ActiveConnectionsSafety", 10, 90, local->max_connections_safety);
  clampKey(handle, "ConnectionsQueued", 1, 1000, local->max_conn_queued);
  ED_TRACE(ED_TR1, MODULE, "PollTimeout   %ld", local->poll_seconds);
  ED_TRACE(ED_TR1, MODULE, "PollTimeout_u %ld", local->poll_microseconds);
}

// The largest message a peer may send: 1 MiB, or twice the larger of the event and packet
// sizes when that is more.
long receiveLimit(const mok_handle *handle) {
  long limit = EIPC_DEFAULT_RECEIVE_LIMIT;
  if (!handle || !handle->config) return limit;
  long larger = handle->config->event_max_size > handle->config->maxPacketSize ? handle->config->event_max_size
                                                                              : handle->config->maxPacketSize;
  // An event size of 700000 with smaller packets gives 1400000, which is above 1048576 and is
  // used; 500000 gives 1000000, so the default of 1048576 stays.
  return 2 * larger > limit ? 2 * larger : limit;
}

}  // namespace

int socket_configure(socket_local_t *local, TransportInfo *info) {
  mok_handle *handle = socket_handle(local);
  const bool receiving = info->delivery_type == TD_RECEIVE;
  // -1 stands for no connected target, the same value that close_connection restores.
  local->current = -1;
  if (receiving && handle && handle->config && handle->config->event_max_size)
    local->max_event_size = handle->config->event_max_size;
  local->receive_limit = receiveLimit(handle);
  // In test mode the targets, delivery type and receivers are left alone, yet the result is still
  // 0; the limits above are already set by then.
  if (handle && handle->test_mode) {
    ED_TRACE(ED_WNG, MODULE, "testmode is configured - will not read targets");
    return 0;
  }
  if (receiving && isOneOf(mok_agent_getenv_r(handle, "UsePortMapper"), {"yes", "YES"})) local->usePortMapper = 1;
  ed_socket_targets(local, info->location, info->port);
  // Mode 2 leaves the choice to the ConnectionMode key, with connectionless when it is absent or
  // different; otherwise 1 means connection-oriented and other values connectionless.
  if (info->connection_mode == 2) {
    local->mok_delivery = isOneOf(mok_agent_getenv_r(handle, "ConnectionMode"), {"co", "CO", "connection_oriented"})
                              ? SOCKET_CONNECTION_ORIENTED
                              : SOCKET_CONNECTIONLESS;
  } else {
    local->mok_delivery = info->connection_mode == 1 ? SOCKET_CONNECTION_ORIENTED : SOCKET_CONNECTIONLESS;
  }
  if (receiving) {
    ED_TRACE(ED_TR1, MODULE, "Allocating %d receiver-handles", local->max_targets);
    // The extra entry keeps the request above zero bytes when there are no targets. The entries
    // start as null, which the receiver functions take as no receiver.
    local->receivers = static_cast<receiver_t **>(doCalloc(static_cast<size_t>(local->max_targets) + 1,
                                                           sizeof(receiver_t *)));
    local->max_receivers = local->max_targets;
    // The backlog must be read before reset_receivers runs, since each receiver copies
    // max_conn_queued when it is created.
    receiveKeys(local, handle);
  }
  dump_transport_def(local);
  print_target_list(local);
  return 0;
}
