// Host names of the socket transport: this host's names and address, resolution and
// comparison of hosts, and the target's text forms.
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "event_delivery/lib/Diagnostics.h"
#include "event_delivery/lib/Memory.h"
#include "event_delivery/transport/socket/SocketTarget.h"

namespace {

constexpr const char *MODULE = "hn_target";
constexpr size_t HOST_NAME_SIZE = 128;

// Guards gThisAddress, in which INADDR_NONE means that no lookup has succeeded yet.
std::mutex gThisAddressLock;
in_addr_t gThisAddress = INADDR_NONE;

// The first IPv4 address of a name and its canonical name (when asked for); false when it
// does not resolve.
bool lookupName(const char *name, in_addr_t *address, std::string *canonical) {
  struct addrinfo hints {}, *found = nullptr;
  hints.ai_family = AF_INET;
  // Without a socket type getaddrinfo may list the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = canonical ? AI_CANONNAME : 0;
  if (!name || !*name || getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) return false;
  *address = reinterpret_cast<sockaddr_in *>(found->ai_addr)->sin_addr.s_addr;
  // The canonical name belongs to the result list, so it is copied before the list is freed.
  if (canonical) *canonical = found->ai_canonname ? found->ai_canonname : name;
  freeaddrinfo(found);
  return true;
}

// The name of an address; false when it has none.
bool lookupAddress(in_addr_t address, std::string &name) {
  struct sockaddr_in peer {};
  peer.sin_family = AF_INET;
  peer.sin_addr.s_addr = address;
  char host[NI_MAXHOST];
  // NI_NAMEREQD makes the call fail for an address without a name, instead of returning its dotted
  // text as if that were one.
  if (getnameinfo(reinterpret_cast<sockaddr *>(&peer), sizeof peer, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0)
    return false;
  name = host;
  return true;
}

// Takes the address in network byte order and gives an empty string if it cannot be converted.
std::string dotted(in_addr_t address) {
  char text[INET_ADDRSTRLEN];
  struct in_addr in {address};
  return inet_ntop(AF_INET, &in, text, sizeof text) ? text : "";
}

// Even the short name is returned only if it resolves, and it is whatever gethostname reports,
// with no domain cut off. The caller frees the copy; on failure the address is left untouched.
char *getThisHostName(bool longName, in_addr_t *address) {
  return event_delivery::guarded([&]() -> char * {
    // One byte longer than the size passed to gethostname and zeroed, so a name cut at 128 bytes
    // still ends in a zero.
    char host[HOST_NAME_SIZE + 1] = {};
    std::string canonical;
    in_addr_t first = INADDR_NONE;
    if (gethostname(host, HOST_NAME_SIZE) != 0 || !lookupName(host, &first, &canonical)) {
      printf("trouble finding this machine!\n");
      return nullptr;
    }
    if (address) *address = first;
    return doStrdup(longName ? canonical.c_str() : host);
  });
}

}  // namespace

extern "C" {

Target_t *createTarget_t(void) {
  auto *target = static_cast<Target_t *>(doCalloc(1, sizeof(Target_t)));
  target->kind = TARGET_UNRESOLVED;
  return target;
}

void destroyTarget_t(Target_t *target) {
  if (!target) return;
  doFree(target->name);
  doFree(target->host);
  doFree(target->canonical);
  doFree(target->pm_name);
  doFree(target);
}

char *getThisHostLongName(in_addr_t *address) { return getThisHostName(true, address); }

char *getThisHostShortName(in_addr_t *address) { return getThisHostName(false, address); }

// Looks the address up once and keeps it. A failure leaves INADDR_NONE in place, so the next call
// tries again; the lock is held during the lookup, which makes concurrent callers wait for its
// result.
in_addr_t getThis_address(void) {
  std::lock_guard<std::mutex> hold(gThisAddressLock);
  if (gThisAddress == INADDR_NONE) {
    char *name = getThisHostShortName(&gThisAddress);
    if (!name) ED_TRACE(ED_WNG, MODULE, "trouble finding this machine!");
    doFree(name);
  }
  return gThisAddress;
}

// inet_pton accepts just the full four-part dotted form, so shortened numeric forms, and null too,
// count as names.
int determine_type(const char *text) {
  struct in_addr address;
  return text && inet_pton(AF_INET, text, &address) == 1 ? TARGET_NUMERIC : TARGET_NAME;
}

// Returns the kind of the text, not whether it resolved. Numeric text sets the address even when
// no name is found for it; a name sets it only on success. The old canonical name survives a
// failure, and it must be null or a heap string because it is freed when replaced.
int name_resolute(const char *text, char **canonical, in_addr_t *address) {
  return event_delivery::guarded([&] {
    const int kind = determine_type(text);
    std::string name;
    in_addr_t found = INADDR_NONE;
    bool resolved;
    if (kind == TARGET_NUMERIC) {
      struct in_addr numeric;
      inet_pton(AF_INET, text, &numeric);
      *address = numeric.s_addr;
      resolved = lookupAddress(numeric.s_addr, name);
    } else {
      resolved = lookupName(text, &found, &name);
      if (resolved) *address = found;
    }
    if (resolved) {
      doFree(*canonical);
      *canonical = doStrdup(name.c_str());
    }
    return kind;
  });
}

int target_resolute(Target_t *target) {
  if (!target) return TARGET_UNRESOLVED;
  target->kind = name_resolute(target->host, &target->canonical, &target->address);
  return target->kind;
}

// Tests only that the name resolves to an IPv4 address; no connection is tried.
int reachable_host(const char *text) {
  in_addr_t address;
  return lookupName(text, &address, nullptr) ? 1 : 0;
}

// Returns 0 for a match and 1 otherwise, including a null target or a name that does not resolve;
// the 1 implies no ordering. The target must have been through target_resolute, since an
// unresolved kind matches nothing. Name targets are compared by canonical name, even where the
// addresses agree, and numeric ones by address.
int hostcmp(const char *name, const Target_t *target) {
  return event_delivery::guarded([&] {
    std::string canonical;
    in_addr_t address = INADDR_NONE;
    if (!target || !lookupName(name, &address, &canonical)) return 1;
    if (target->kind == TARGET_NAME && target->canonical && canonical == target->canonical) {
      ED_TRACE(ED_TR1, MODULE, "Matched [%s] with [%s]", name, target->canonical);
      return 0;
    }
    if (target->kind == TARGET_NUMERIC && dotted(target->address) == dotted(address)) return 0;
    return 1;
  });
}

char *targetStr(const Target_t *target, char *buffer, size_t size) {
  // The port is stored in network byte order, hence ntohs; a null target yields ":0".
  snprintf(buffer, size, "%s:%d", target ? dotted(target->address).c_str() : "", target ? ntohs(target->port) : 0);
  return buffer;
}

// Returns the buffer, so that the call can stand directly among the arguments of a trace.
char *host_ip_str(const char *name, in_addr_t address, char *buffer, size_t size) {
  snprintf(buffer, size, "%s@%s", name ? name : "NULL", dotted(address).c_str());
  return buffer;
}

// The caller frees the text with doFree, also for a null target.
char *printTarget_str(const Target_t *target) {
  auto *text = static_cast<char *>(doMalloc(TARGET_TEXT_SIZE));
  if (!target) {
    snprintf(text, TARGET_TEXT_SIZE, "null target");
    return text;
  }
  char hostIp[NI_MAXHOST + INET_ADDRSTRLEN + 2];
  host_ip_str(target->canonical, target->address, hostIp, sizeof hostIp);
  int used = snprintf(text, TARGET_TEXT_SIZE, "[%s] %s <%s>:%d %d", target->name ? target->name : "",
                      target->host ? target->host : "", hostIp, ntohs(target->port), target->port_given);
  if ((target->pm_name && *target->pm_name) || target->pm_number) {
    // snprintf returns the length the full text would have had, so a value of TARGET_TEXT_SIZE or
    // more means the first part was cut and leaves no room to append.
    if (used > 0 && used < TARGET_TEXT_SIZE)
      snprintf(text + used, TARGET_TEXT_SIZE - used, "\n --> pm %s %ld:%ld", target->pm_name ? target->pm_name : "",
               target->pm_number, target->pm_version);
  }
  return text;
}

// A nonzero trace sends the text to the trace log; zero prints it to standard output without a
// line end.
void printTargett(const Target_t *target, int trace) {
  char *text = printTarget_str(target);
  if (trace) {
    ED_TRACE(ED_TR1, MODULE, "%s", text);
  } else {
    printf("%s", text);
  }
  doFree(text);
}

void printTarget(const Target_t *target) { printTargett(target, 1); }

void print_target_host(const Target_t *target) {
  if (!target) return;
  const char *as = target->kind == TARGET_NAME ? "'as name'" : target->kind == TARGET_NUMERIC ? "'as address'"
                                                                                              : "'as unknown'";
  char hostIp[NI_MAXHOST + INET_ADDRSTRLEN + 2];
  ED_TRACE(ED_TR1, MODULE, "%s %s", as, host_ip_str(target->canonical, target->address, hostIp, sizeof hostIp));
}

}  // extern "C"
