// The targets of a socket transport: the application's location and port, the channels of
// the transport list and the legacy ServerLocation and ServerPort keys, each checked against
// the host-name service.
#include <arpa/inet.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "event_delivery/lib/AgentConfig.h"
#include "event_delivery/lib/Diagnostics.h"
#include "event_delivery/lib/Memory.h"
#include "event_delivery/transport/socket/internal/SocketLocal.h"

namespace {

constexpr const char *MODULE = "ed_socket_t";
constexpr long HIGHEST_PORT = 65535;

const char *orNull(const char *text) { return text ? text : "NULL"; }

// Prefix "legacy" and counter 1 give "legacy_01". The target owns the copy, and a name it had
// before is freed.
void nameTarget(Target_t *target, const char *prefix, int counter) {
  char name[64];
  snprintf(name, sizeof name, "%s_%02d", prefix, counter);
  doFree(target->name);
  target->name = doStrdup(name);
}

// Takes ownership of the target; destroy_targets frees it. alloc_targets must run first, as it may
// move the array and ensures that the slot at max_targets exists.
void addTarget(socket_local_t *local, Target_t *target) {
  alloc_targets(local, 1);
  local->targets[local->max_targets++] = target;
}

// This host's long name, or "localhost" when it has no name that resolves.
char *defaultLocation() {
  // Both results are allocated, so the caller owns the text either way and can hand it to a target
  // as its host.
  char *name = getThisHostLongName(nullptr);
  return name ? name : doStrdup("localhost");
}

// The port of a text: false when it is not a decimal number from 0 to 65535.
bool portOf(const char *text, unsigned short &port) {
  port = 0;
  // A missing or empty text is valid and means port 0, which the callers take as "ask the
  // portmapper".
  if (!text || !*text) return true;
  char *end = nullptr;
  errno = 0;
  long value = strtol(text, &end, 10);
  // *end rejects trailing characters: "80x" stops at the x. ERANGE catches numbers too large for a
  // long, and the range test the rest, such as 70000 or -1.
  if (*end || errno == ERANGE || value < 0 || value > HIGHEST_PORT) return false;
  port = static_cast<unsigned short>(value);
  return true;
}

// A new target at a host (the default location when there is none and it may be used);
// null when it is not valid in the direction.
Target_t *validTarget(const char *host, int direction, bool useDefault) {
  Target_t *target = createTarget_t();
  if (host) {
    target->host = doStrdup(host);
  } else if (useDefault) {
    target->host = defaultLocation();
    ED_TRACE(ED_WNG, MODULE, "ServerLocation not specified, using %s", target->host);
  } else {
    target->host = doStrdup("");
  }
  // check_validity has already destroyed the target when it returns nonzero, so the pointer must
  // not be used or freed again here.
  if (check_validity(target, direction) != 0) {
    ED_TRACE(ED_WNG, MODULE, "invalid target encountered");
    return nullptr;
  }
  ED_TRACE(ED_TR1, MODULE, "host acceptable - gathering port info");
  return target;
}

// Sets the target's port from a text; false (the target destroyed) for a port that is no
// number from 0 to 65535.
bool setPort(Target_t *&target, const char *text, const char *owner) {
  // The target is passed by reference so that a rejected port also clears the caller's pointer;
  // the callers then just return null, with nothing left to free.
  unsigned short port;
  if (!portOf(text, port)) {
    ED_TRACE(ED_ERR, MODULE, "invalid port [%s] for %s - target skipped", text, owner);
    destroyTarget_t(target);
    target = nullptr;
    return false;
  }
  // The port is stored in network order. Zero is the same in both orders, so later tests for "no
  // port" work without converting it back.
  target->port = htons(port);
  target->port_given = port != 0;
  return true;
}

// A missing text gives 0, which Target_t defines as the default program or version. Reading stops
// at the first character that is no digit, without an error.
long decimal(const char *text) { return text ? strtol(text, nullptr, 10) : 0; }

// Builds a target from one channel's values, or returns null when the host or the port is
// rejected; in both cases the target is already destroyed. The portmapper is chosen in two steps:
// a missing port or the transport's setting turns it on, then the channel's own PortMapper value
// has the last word.
Target_t *channel_to_target(const ChannelDefinition *channel, int direction, bool useDefault, bool forcePortMapper) {
  Target_t *target = validTarget(getChannelValue(channel, "ServerLocation"), direction, useDefault);
  if (!target) return nullptr;
  target->name = doStrdup(channel->id);
  if (!setPort(target, getChannelValue(channel, "Port"), channel->id)) return nullptr;
  if (!target->port || forcePortMapper) {
    ED_TRACE(ED_TR1, MODULE, "p %d PortMapper is being enabled!", ntohs(target->port));
    target->use_portmapper = 1;
  }
  const char *portMapper = getChannelValue(channel, "PortMapper");
  // Only the all-upper and all-lower spellings count; another value, such as "Yes", leaves the
  // choice made above.
  if (portMapper && (strcmp(portMapper, "YES") == 0 || strcmp(portMapper, "yes") == 0)) {
    ED_TRACE(ED_TR1, MODULE, "PortMapper is being enabled!");
    target->use_portmapper = 1;
  } else if (portMapper && (strcmp(portMapper, "NO") == 0 || strcmp(portMapper, "no") == 0)) {
    ED_TRACE(ED_TR1, MODULE, "PortMapper is being disabled!");
    target->use_portmapper = 0;
  }
  // An empty name stands for the default service name, the same as none.
  target->pm_name = doStrdup(getChannelValue(channel, "PortMapperName") ? getChannelValue(channel, "PortMapperName")
                                                                         : "");
  target->pm_number = decimal(getChannelValue(channel, "PortMapperNumber"));
  target->pm_version = decimal(getChannelValue(channel, "PortMapperVersion"));
  return target;
}

// The counterpart of channel_to_target for a plain location and port, with no portmapper values of
// its own: the name is left empty. A null location takes the default host if useDefault allows it,
// and a null port turns the portmapper on.
Target_t *legacy_to_target(const char *location, const char *port, int direction, bool forcePortMapper,
                           bool useDefault) {
  Target_t *target = validTarget(location, direction, useDefault);
  if (!target || !setPort(target, port, location ? location : "the default location")) return nullptr;
  if (!target->port || forcePortMapper) {
    ED_TRACE(ED_TR1, MODULE, "enabling portmapper ");
    target->use_portmapper = 1;
  }
  target->pm_name = doStrdup("");
  return target;
}

// Targets of the transport list's channels: the number added.
int reset_targets(socket_local_t *local, int defaultOff) {
  mok_handle *handle = socket_handle(local);
  in_addr_t address = INADDR_NONE;
  char text[INET_ADDRSTRLEN] = "";
  for (bool longName : {true, false}) {
    char *name = longName ? getThisHostLongName(&address) : getThisHostShortName(&address);
    inet_ntop(AF_INET, &address, text, sizeof text);
    ED_TRACE(ED_TR1, MODULE, "This Host %c [%s] [%s]", longName ? 'l' : 's', name ? name : "", text);
    doFree(name);
  }
  // Decided once before the loop, so the channels added in it do not change it. A target the
  // application asked for is already counted in max_targets and rules the default out.
  const bool useDefault = defaultOff == 0 && local->max_targets == 0;
  ED_TRACE(ED_TR1, MODULE, "use_default current %d  forceOff %d", local->max_targets, defaultOff);
  const TransportInfo *info = local->transport->info;
  int added = 0;
  for (int i = 0; i < info->channel_count; ++i) {
    ED_TRACE(ED_TR1, MODULE, "Configuring channel [%s]", info->channel_ids[i]);
    ChannelDefinition *channel = getChannelDefinition(handle, info->channel_ids[i]);
    // A channel with no entries is treated like one that was not found.
    if (!channel || !channel->entries->count) {
      ED_TRACE(ED_ERR, MODULE, "channel definition not found for %s", info->channel_ids[i]);
    } else if (Target_t *target = channel_to_target(channel, socket_direction(local), useDefault,
                                                    local->usePortMapper)) {
      addTarget(local, target);
      ++added;
      ED_TRACE(ED_TR1, MODULE, "target approved and added.");
    }
    // Done for skipped channels too. An added target keeps its own copies of the id, host and
    // portmapper name, so it does not depend on the definition.
    destroyChannelDefinition(channel);
  }
  return added;
}

// The ServerLocation entries of the handle, or of the process's configuration without one.
char **serverLocations(mok_handle *handle, int &count) {
  if (!handle) return common_split_entries(nullptr, "ServerLocation", &count);
  count = handle->location_count;
  auto **copy = static_cast<char **>(doCalloc(static_cast<size_t>(count) + 1, sizeof(char *)));
  // Copied so that the caller can free both sources the same way. Null entries keep their place,
  // because locations and ports are paired by position.
  for (int i = 0; i < count; ++i) copy[i] = handle->server_locations[i] ? doStrdup(handle->server_locations[i]) : nullptr;
  return copy;
}

// Targets of ServerLocation and ServerPort paired by position: the number added.
int legacy_to_targets(socket_local_t *local, int channelTargets, int counter, bool useDefault) {
  mok_handle *handle = socket_handle(local);
  int portCount = 0, locationCount = 0;
  char **ports = common_split_entries_n(handle, "ServerPort", &portCount, 0);
  char **locations = serverLocations(handle, locationCount);
  // The longer list decides. With ports 7001 and 7002 and the one location "a", the pairs are
  // a:7001 and null:7002; the second uses the default location if that is allowed, else an empty
  // host.
  const int pairs = portCount > locationCount ? portCount : locationCount;
  int added = 0;
  for (int i = 0; i < pairs; ++i) {
    const char *location = i < locationCount ? locations[i] : nullptr;
    const char *port = i < portCount ? ports[i] : nullptr;
    // Channel targets take precedence: once one was added, the legacy pairs are only traced as
    // ignored.
    if (channelTargets) {
      ED_TRACE(ED_WNG, MODULE, "Ignoring legacy configuration %s:%s", orNull(location), orNull(port));
      continue;
    }
    ED_TRACE(ED_TR1, MODULE, "producing target %s:%s", orNull(location), orNull(port));
    Target_t *target = legacy_to_target(location, port, socket_direction(local), local->usePortMapper, useDefault);
    if (!target) {
      ED_TRACE(ED_WNG, MODULE, "failed target %s:%s", orNull(location), orNull(port));
      continue;
    }
    // The counter moves on only for accepted targets, so if the first pair fails, the second
    // becomes "legacy_01".
    nameTarget(target, "legacy", counter++);
    addTarget(local, target);
    ++added;
  }
  free_split_entries(ports, portCount);
  free_split_entries(locations, locationCount);
  return added;
}

}  // namespace

// Ensures room for count more targets after the max_targets in use; it does not change max_targets
// itself. The array may move, so pointers into it must not be kept across a call.
void alloc_targets(socket_local_t *local, int count) {
  if (!local->allocated_targets) {
    ED_TRACE(ED_TR2, MODULE, "initial allocation of targets");
    local->allocated_targets = count > 1 ? count : 1;
    ED_TRACE(ED_TR2, MODULE, "Allocation for %d targets", local->allocated_targets);
    local->targets = static_cast<Target_t **>(doCalloc(static_cast<size_t>(local->allocated_targets), sizeof(Target_t *)));
    return;
  }
  const int available = local->allocated_targets - local->max_targets;
  if (available >= count) {
    ED_TRACE(ED_TR2, MODULE, "OK elements available %d is more than requested %d", available, count);
    return;
  }
  // This comes to the targets in use plus count. With 4 allocated, 3 in use and 2 wanted, 1 is
  // available, so the array grows by 1 to 5.
  const int grown = local->allocated_targets + count - available;
  ED_TRACE(ED_TR2, MODULE, "Reallocating target buff by %d from %d to %d ", count - available,
           local->allocated_targets, grown);
  local->targets = static_cast<Target_t **>(doRealloc(local->targets, sizeof(Target_t *) * static_cast<size_t>(grown)));
  // Reallocation leaves the added slots unset, so they are nulled to match the unused slots of the
  // first allocation.
  for (int i = local->allocated_targets; i < grown; ++i) local->targets[i] = nullptr;
  local->allocated_targets = grown;
}

// Returns 0 when the target may be used and 1 when not; on 1 it has destroyed the target, so the
// caller must drop its pointer. The host must be set before the call.
int check_validity(Target_t *target, int direction) {
  bool valid = true;
  // A receiver listens on this machine, so its target must be this host by its long name or as
  // "localhost".
  if (direction == TD_RECEIVE) {
    target_resolute(target);
    char *thisHost = getThisHostLongName(nullptr);
    valid = (thisHost && hostcmp(thisHost, target) == 0) || hostcmp("localhost", target) == 0;
    doFree(thisHost);
  } else if (direction == TD_SEND) {
    // A dotted address needs no name lookup; a host name must resolve first, or the target is
    // marked unresolved and rejected.
    if (determine_type(target->host) == TARGET_NUMERIC || reachable_host(target->host)) {
      target_resolute(target);
    } else {
      ED_TRACE(ED_WNG, MODULE, "Host unreachable %s", target->host);
      target->kind = TARGET_UNRESOLVED;
    }
    valid = target->kind != TARGET_UNRESOLVED;
  }
  if (valid) return 0;
  char hostIp[1100];
  ED_TRACE(ED_WNG, MODULE, "skipping [%s@%s]", target->host,
           host_ip_str(target->canonical, target->address, hostIp, sizeof hostIp));
  destroyTarget_t(target);
  return 1;
}

// Collects the targets in a fixed order: the application's, the channels', the legacy pairs, then
// the default. The order matters to sending, which treats target 0 as the primary and fails over
// in list order. Returns the number of targets, 0 when there are none.
int establish_targets(socket_local_t *local, const char *location, int port) {
  mok_handle *handle = socket_handle(local);
  const int direction = socket_direction(local);
  bool useDefault = true;
  if (direction == TD_SEND) {
    const char *value = mok_agent_getenv_r(handle, "UseDefaultLocation");
    // Only the exact value "NO" turns the default location off, and only for sending; receivers
    // may always use it.
    if (value && strcmp(value, "NO") == 0) useDefault = false;
    ED_TRACE(ED_TR1, MODULE, "UseDefaultLocation %s", useDefault ? "TRUE" : "FALSE");
  }
  bool legacy = mok_agent_getenv_r(handle, "ServerLocation") || mok_agent_getenv_r(handle, "ServerPort");
  // A port alone is enough, and so is a location alone. Without a port the text becomes "0", which
  // turns the portmapper on.
  const bool applicationTarget = (location && *location) || port;
  if (applicationTarget) {
    legacy = true;
    char portText[16];
    snprintf(portText, sizeof portText, "%d", port);
    const char *given = location && *location ? location : nullptr;
    ED_TRACE(ED_TR1, MODULE, "%s Application requested target.[%s][%s]", "socket_target", orNull(given), portText);
    if (Target_t *target = legacy_to_target(given, portText, direction, local->usePortMapper, useDefault)) {
      nameTarget(target, "yrn_target", 1);
      addTarget(local, target);
    }
  }
  ED_TRACE(ED_TR1, MODULE, "Checking for transportList items");
  // Channels without a location may use the default host only if it is enabled and neither the
  // application nor a legacy key names a destination.
  const int channels = reset_targets(local, !useDefault ? 1 : legacy);
  ED_TRACE(ED_TR1, MODULE, "Checking for legacy items");
  // Only channel targets suppress the legacy pairs; the application's target does not, so the
  // pairs are added after it.
  legacy_to_targets(local, channels, 1, useDefault);
  // The last resort: this host with its port from the portmapper. It is not used when the
  // application named a target, even if that one was rejected.
  if (!local->max_targets && !applicationTarget && useDefault) {
    ED_TRACE(ED_WNG, MODULE, "No targets have been identified. generate from NULL NULL");
    if (Target_t *target = legacy_to_target(nullptr, nullptr, direction, local->usePortMapper, true)) {
      nameTarget(target, "yrn_target", 1);
      addTarget(local, target);
    }
  }
  ED_TRACE(ED_TR1, MODULE, "Number of targets considered [%d]", local->max_targets);
  ED_TRACE(ED_TR1, MODULE, "Number of targets allocated  [%d]", local->allocated_targets);
  if (!local->max_targets) ED_TRACE(ED_ERR, MODULE, "there are no destinations being considered");
  return local->max_targets;
}

// The array is allocated up front, so it exists even when no target is accepted.
int ed_socket_targets(socket_local_t *local, const char *location, int port) {
  alloc_targets(local, 1);
  return establish_targets(local, location, port);
}

// Clearing the pointer and both counts returns the list to its starting state: a second call has
// no targets to destroy, and alloc_targets would allocate afresh.
void destroy_targets(socket_local_t *local) {
  for (int i = 0; i < local->max_targets; ++i) destroyTarget_t(local->targets[i]);
  doFree(local->targets);
  local->targets = nullptr;
  local->max_targets = local->allocated_targets = 0;
}
