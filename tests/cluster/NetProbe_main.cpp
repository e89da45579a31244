// A node's program for the node network scenarios, run by dorvd as a daemon or by
// `dorvctl exec` in a node's namespace:
//
//   net_probe daemon                      "network <DORV_NODE_NETWORK> may-change yes|no", then
//                                         "address <interface> <a.b.c.d>/<prefix>" per IPv4
//                                         address; then the note "interfaces listed" in
//                                         dorvd's log, and it waits to be stopped (or for
//                                         dorvd's end)
//   net_probe addresses                   the "address" lines of the daemon, then ends
//   net_probe receive <address>           "port <n>" once bound to the address (UDP), then
//                                         "received <text>" for the first datagram (exit 1
//                                         after 20 s without one)
//   net_probe send <address> <port> <text>
//   net_probe set <interface> up|down     raises or lowers the interface
//   net_probe alias <alias> <address> <netmask>
//                                         sets an alias address ("eth0:1")
//   net_probe arp <interface>             sends one gratuitous ARP request for the
//                                         interface's address
//   net_probe veth <name> <peer>          makes a veth pair
//   net_probe delete <name>               deletes a link
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "platform/base/NodePath.h"
#include "platform/hubclient/HubClient.h"
#include "platform/hubclient/Wire.h"
#include "platform/hubnet/ArpFrame.h"
#include "platform/hubnet/NetError.h"
#include "platform/hubnet/Rtnetlink.h"

namespace {

int fail(const char *what) {
  std::fprintf(stderr, "net_probe: %s: %s\n", what, std::strerror(errno));
  return 1;
}

sockaddr_in inet(const char *address, uint16_t port) {
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  ::inet_pton(AF_INET, address, &at.sin_addr);
  return at;
}

int addresses() {
  ifaddrs *all = nullptr;
  if (::getifaddrs(&all) != 0) return fail("getifaddrs");
  for (ifaddrs *a = all; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(a->ifa_addr)->sin_addr, text, sizeof text);
    const uint32_t mask = ntohl(reinterpret_cast<sockaddr_in *>(a->ifa_netmask)->sin_addr.s_addr);
    std::printf("address %s %s/%d\n", a->ifa_name, text, __builtin_popcount(mask));
  }
  ::freeifaddrs(all);
  std::fflush(stdout);
  return 0;
}

int daemon() {
  const char *network = std::getenv(dorv_base::NODE_NETWORK_ENV);
  std::printf("network %s may-change %s\n", network ? network : "(unset)",
              dorv_base::may_change_network_interfaces() ? "yes" : "no");
  if (addresses() != 0) return 1;
  auto hub = dorv_hub::HubClient::connectFromEnvironment();
  hub->notify(dorv_hub::CHANNEL_CONTROL, dorv_hub::CONTROL_NOTE, dorv_hub::WireWriter().str("interfaces listed").take());
  while (hub->connected()) hub->nextNotification(dorv_hub::CHANNEL_CONTROL, std::nullopt);
  return 0;  // dorvd is gone
}

int receive(const char *address) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in at = inet(address, 0);
  socklen_t length = sizeof at;
  if (::bind(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0) return fail("bind");
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&at), &length);
  std::printf("port %u\n", ntohs(at.sin_port));
  std::fflush(stdout);
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 20000) != 1) return 1;
  char text[256] = {};
  if (::recv(fd, text, sizeof text - 1, 0) < 0) return fail("recv");
  std::printf("received %s\n", text);
  return 0;
}

int send(const char *address, const char *port, const char *text) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in at = inet(address, static_cast<uint16_t>(std::atoi(port)));
  if (::sendto(fd, text, std::strlen(text), 0, reinterpret_cast<sockaddr *>(&at), sizeof at) < 0) return fail("sendto");
  return 0;
}

ifreq request(const char *interface) {
  ifreq r{};
  std::snprintf(r.ifr_name, sizeof r.ifr_name, "%s", interface);
  return r;
}

int set(const char *interface, bool up) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ifreq r = request(interface);
  if (::ioctl(fd, SIOCGIFFLAGS, &r) != 0) return fail("SIOCGIFFLAGS");
  r.ifr_flags = static_cast<short>(up ? r.ifr_flags | IFF_UP : r.ifr_flags & ~IFF_UP);
  if (::ioctl(fd, SIOCSIFFLAGS, &r) != 0) return fail("SIOCSIFFLAGS");
  return 0;
}

int alias(const char *name, const char *address, const char *netmask) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ifreq r = request(name);
  sockaddr_in at = inet(address, 0);
  std::memcpy(&r.ifr_addr, &at, sizeof at);
  if (::ioctl(fd, SIOCSIFADDR, &r) != 0) return fail("SIOCSIFADDR");
  at = inet(netmask, 0);
  std::memcpy(&r.ifr_netmask, &at, sizeof at);
  if (::ioctl(fd, SIOCSIFNETMASK, &r) != 0) return fail("SIOCSIFNETMASK");
  return 0;
}

int arp(const char *interface) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ifreq r = request(interface);
  if (::ioctl(fd, SIOCGIFHWADDR, &r) != 0) return fail("SIOCGIFHWADDR");
  dorv_net::MacAddress mac;
  std::memcpy(mac.data(), r.ifr_hwaddr.sa_data, mac.size());
  r = request(interface);
  if (::ioctl(fd, SIOCGIFADDR, &r) != 0) return fail("SIOCGIFADDR");
  const uint32_t ip = ntohl(reinterpret_cast<sockaddr_in *>(&r.ifr_addr)->sin_addr.s_addr);
  const auto frame = dorv_net::ArpFrame::announcement(mac, ip).bytes();
  const int packet = ::socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
  if (packet < 0) return fail("packet socket");
  sockaddr_ll to{};
  to.sll_family = AF_PACKET;
  to.sll_ifindex = static_cast<int>(::if_nametoindex(interface));
  to.sll_halen = 6;
  std::memset(to.sll_addr, 0xff, 6);
  if (::sendto(packet, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to) < 0)
    return fail("sendto");
  return 0;
}

// A link change in the namespace the probe runs in.
int links(const std::function<void(dorv_net::Rtnetlink &)> &change) {
  try {
    dorv_net::Rtnetlink own(dorv_net::Fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)));
    change(own);
    return 0;
  } catch (const dorv_net::NetError &e) {
    std::fprintf(stderr, "net_probe: %s\n", e.what());
    return 1;
  }
}

}  // namespace

int main(int argc, char **argv) {
  const std::string verb = argc > 1 ? argv[1] : "";
  if (verb == "daemon" && argc == 2) return daemon();
  if (verb == "addresses" && argc == 2) return addresses();
  if (verb == "receive" && argc == 3) return receive(argv[2]);
  if (verb == "send" && argc == 5) return send(argv[2], argv[3], argv[4]);
  if (verb == "set" && argc == 4) return set(argv[2], std::strcmp(argv[3], "up") == 0);
  if (verb == "alias" && argc == 5) return alias(argv[2], argv[3], argv[4]);
  if (verb == "arp" && argc == 3) return arp(argv[2]);
  if (verb == "veth" && argc == 4)
    return links([&](dorv_net::Rtnetlink &own) { own.addVeth({.name = argv[2]}, {.name = argv[3]}); });
  if (verb == "delete" && argc == 3)
    return links([&](dorv_net::Rtnetlink &own) {
      if (auto link = own.link(argv[2])) own.deleteLink(link->index);
    });
  std::fprintf(stderr, "usage: net_probe daemon|addresses|receive|send|set|alias|arp|veth|delete ...\n");
  return 2;
}
