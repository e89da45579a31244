#pragma once
// The node's interface list as the interface requests of the system give it: one entry per
// IPv4 address with the name it carries ("eth0", or an alias "eth0:3", which carries its
// device's flags), its netmask, and the broadcast or destination address where the flags
// have one. A link that is down still lists its addresses. The list holds the entries in the
// reverse order of the system's answer (each new entry in front).
#include <net/if.h>

#include <string>
#include <vector>

namespace vek_tessik {

// The longest interface name the system holds.
inline constexpr size_t INTERFACE_NAME_MAX = 15;

struct NetIfEntry {
  std::string name;
  int family = 0;  // AF_INET
  std::string address;
  std::string netmask;
  std::string destination;  // with the point-to-point flag
  std::string broadcast;    // with the broadcast flag
  unsigned flags = 0;
  bool alias = false;  // the name holds ":"

  bool up() const;
  // The name up to its ":" (the whole name of a base entry).
  std::string baseName() const;
};

using NetIfList = std::vector<NetIfEntry>;

// Reads the list. Throws the framework's operation error naming the request that failed:
// "socket", "malloc", "ioctl" (the list itself or the flags), "ioctl(SIOCGIFNETMASK)",
// "ioctl(SIOCGIFBRDADDR)" or "ioctl(SIOCGIFDSTADDR)". An entry that vanishes between the
// list and its own requests is left out.
NetIfList getNetIfList();
// The entries of these listed addresses (as the interface configuration gives them), each
// read by its name; one that is gone is left out.
NetIfList netIfEntriesOf(const std::vector<ifreq> &listed);
// 0 when the lists are equal: of one length, and each new entry has an old one of the same
// name, family, flags, address, netmask and destination address; 1 otherwise.
int cmpNetIfList(const NetIfList &newer, const NetIfList &older);

}  // namespace vek_tessik
