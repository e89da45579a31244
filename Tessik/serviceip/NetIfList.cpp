/*
 * Reads the IPv4 addresses of the node's interfaces through one datagram socket that lives for the
 * length of a call. The interface configuration gives names and addresses; each entry is then
 * completed by further requests made by its name, for flags, netmask and, where the flags call for
 * it, broadcast or destination address. The system may change between these requests, so an entry
 * that has gone is dropped while other failures throw. The comparison works on two finished lists
 * and asks the system nothing.
 */
#include "Tessik/serviceip/NetIfList.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/rmf/RMErrors.h"

namespace vek_tessik {
namespace {

constexpr const char *FUNCTION = "getNetIfList";
// The first size of the request's buffer and its growth while the answers still differ.
constexpr size_t FIRST_BUFFER = 3200, BUFFER_STEP = 320;

class Socket {
 public:
  Socket() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    // A constructor that throws is not followed by the destructor, so a negative descriptor never
    // reaches close.
    if (fd_ < 0) throw dorv_rmf2v::RMOperError(FUNCTION, __LINE__, __FILE__, "socket", errno);
  }
  ~Socket() { ::close(fd_); }
  Socket(const Socket &) = delete;
  Socket &operator=(const Socket &) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

std::string textOf(const sockaddr &address) {
  if (address.sa_family != AF_INET) return "";
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in &>(address).sin_addr, text, sizeof text);
  return text;
}

// The entries of the interface configuration, read until two answers have the same length.
std::vector<ifreq> interfaceConfiguration(const Socket &socket) {
  // The system cuts its answer to the buffer without saying so, so one length alone does not prove
  // the list whole. The buffer therefore grows until a larger one brings the same length: with
  // 40-byte entries, two addresses give 80 at size 3200 and 80 again at 3520, and the second
  // answer is returned. The step has to hold at least one more entry, or a cut answer could repeat
  // its length.
  std::vector<ifreq> entries;
  size_t size = FIRST_BUFFER;
  int lastLength = 0;
  for (;;) {
    std::vector<char> buffer;
    try {
      buffer.resize(size);
    } catch (const std::bad_alloc &) {
      throw dorv_rmf2v::RMOperError(FUNCTION, __LINE__, __FILE__, "malloc", ENOMEM);
    }
    ifconf request{};
    request.ifc_len = static_cast<int>(size);
    request.ifc_buf = buffer.data();
    if (::ioctl(socket.fd(), SIOCGIFCONF, &request) < 0) {
      // EINVAL is borne only while no length has been noted, and the request is then tried again
      // with a larger buffer. A first answer of length 0 equals the starting lastLength and
      // returns an empty list at once.
      if (errno != EINVAL || lastLength != 0)
        throw dorv_rmf2v::RMOperError(FUNCTION, __LINE__, __FILE__, "ioctl", errno);
    } else if (request.ifc_len == lastLength) {
      const size_t count = static_cast<size_t>(request.ifc_len) / sizeof(ifreq);
      const auto *first = reinterpret_cast<const ifreq *>(buffer.data());
      entries.assign(first, first + count);
      return entries;
    } else {
      lastLength = request.ifc_len;
    }
    size += BUFFER_STEP;
  }
}

// One request about the entry named in `request`; false when the entry vanished since the
// list was read, an operation error for any other failure.
bool ask(const Socket &socket, unsigned long what, ifreq &request, const char *operation) {
  if (::ioctl(socket.fd(), what, &request) == 0) return true;
  if (errno == ENODEV || errno == EADDRNOTAVAIL || errno == ENXIO) return false;
  throw dorv_rmf2v::RMOperError(FUNCTION, __LINE__, __FILE__, operation, errno);
}

std::optional<NetIfEntry> entryOf(const Socket &socket, const ifreq &listed) {
  NetIfEntry entry;
  // The name field may fill all its bytes without a closing zero, so the length is bounded.
  entry.name.assign(listed.ifr_name, strnlen(listed.ifr_name, IFNAMSIZ));
  entry.family = listed.ifr_addr.sa_family;
  entry.alias = entry.name.find(':') != std::string::npos;
  entry.address = textOf(listed.ifr_addr);
  ifreq request{};
  std::memcpy(request.ifr_name, listed.ifr_name, IFNAMSIZ);
  if (!ask(socket, SIOCGIFFLAGS, request, "ioctl")) return std::nullopt;
  // The answers share one union within the request, so each must be copied out before the next
  // request overwrites it; the name lies outside the union and stays. The cast keeps a set top bit
  // of the signed short from spreading into the upper bits of flags.
  entry.flags = static_cast<unsigned short>(request.ifr_flags);
  if (!ask(socket, SIOCGIFNETMASK, request, "ioctl(SIOCGIFNETMASK)")) return std::nullopt;
  entry.netmask = textOf(request.ifr_netmask);
  if (entry.flags & IFF_BROADCAST) {
    if (!ask(socket, SIOCGIFBRDADDR, request, "ioctl(SIOCGIFBRDADDR)")) return std::nullopt;
    entry.broadcast = textOf(request.ifr_broadaddr);
  }
  if (entry.flags & IFF_POINTOPOINT) {
    if (!ask(socket, SIOCGIFDSTADDR, request, "ioctl(SIOCGIFDSTADDR)")) return std::nullopt;
    entry.destination = textOf(request.ifr_dstaddr);
  }
  return entry;
}

NetIfList entriesOf(const Socket &socket, const std::vector<ifreq> &listed) {
  NetIfList list;
  // The system answers IPv4 entries only on this socket; IPv6 addresses are not listed.
  for (const ifreq &one : listed) {
    if (one.ifr_addr.sa_family != AF_INET) continue;
    if (std::optional<NetIfEntry> entry = entryOf(socket, one)) list.push_back(std::move(*entry));
  }
  std::reverse(list.begin(), list.end());
  return list;
}

}  // namespace

bool NetIfEntry::up() const { return (flags & IFF_UP) != 0; }

std::string NetIfEntry::baseName() const { return name.substr(0, name.find(':')); }

NetIfList getNetIfList() {
  Socket socket;
  return entriesOf(socket, interfaceConfiguration(socket));
}

NetIfList netIfEntriesOf(const std::vector<ifreq> &listed) {
  Socket socket;
  return entriesOf(socket, listed);
}

// Entries are matched by content, so a change of order alone returns 0. The broadcast address
// takes no part, so a list that differs only there also counts as equal.
int cmpNetIfList(const NetIfList &newer, const NetIfList &older) {
  if (newer.size() != older.size()) return 1;
  for (const NetIfEntry &n : newer) {
    const bool found = std::any_of(older.begin(), older.end(), [&](const NetIfEntry &o) {
      return o.name == n.name && o.family == n.family && o.flags == n.flags && o.address == n.address &&
             o.netmask == n.netmask && o.destination == n.destination;
    });
    if (!found) return 1;
  }
  return 0;
}

}  // namespace vek_tessik
