/*
 * Lists the cluster's networks, sets link faults, runs a program inside a node's network or the
 * shared segment, and prints the ARP frames seen on a network's bridge. A verb checks its
 * arguments, then asks the hub through ask(); except for link changes the question is the same
 * listing request, decoded by readListing(). Running a program and watching ARP take a namespace
 * path and inode from that listing and enter it only after the hub has answered, because nothing
 * here switches back. Failures end the verb as a CliError.
 */
#include "platform/cli/internal/NetworkVerbs.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <ostream>

#include "platform/cli/internal/CliError.h"
#include "platform/cli/internal/Json.h"
#include "platform/hubclient/HubError.h"
#include "platform/hubclient/HubProtocol.h"
#include "platform/hubclient/Wire.h"
#include "platform/hubnet/ArpFrame.h"
#include "platform/hubnet/Fd.h"
#include "platform/hubnet/Ipv4.h"
#include "platform/hubnet/NetError.h"
#include "platform/hubnet/NetNamespace.h"

namespace dorv_cli {

using namespace dorv_hub;

namespace {

struct Listing {
  struct Network {
    std::string name, block, bridge;
  };
  struct Interface {
    std::string name;
    bool present = false, up = false;
    std::string address, mac;
  };
  struct Node {
    // An empty path marks a node that is down and so has no network to enter.
    std::string name, path;
    uint64_t inode = 0;
    std::vector<Interface> interfaces;
  };
  std::vector<Network> networks;
  std::string segmentPath;
  uint64_t segmentInode = 0;
  std::vector<Node> nodes;

  const Node &node(const std::string &name) const {
    for (const Node &n : nodes)
      if (n.name == name) return n;
    throw CliError("unknown node '" + name + "'");
  }
};

// Opens a connection for this one request. A HubError from connecting or from the request itself
// is passed on as a CliError with the same text.
Reply ask(const NetworkContext &c, uint32_t type, std::string body = "") {
  try {
    return c.home.connect(c.node)->request(CHANNEL_CONTROL, type, std::move(body));
  } catch (const HubError &e) {
    throw CliError(e.what());
  }
}

// The body carries no field tags, so the reads must keep exactly this order. Each list is a 32-bit
// count followed by its items, and a node's interfaces are nested inside the node.
Listing readListing(const NetworkContext &c) {
  Reply reply = ask(c, CONTROL_NETWORKS);
  WireReader r(reply.body);
  Listing l;
  l.networks.resize(r.u32());
  for (Listing::Network &n : l.networks) {
    n.name = r.str();
    n.block = r.str();
    n.bridge = r.str();
  }
  l.segmentPath = r.str();
  l.segmentInode = r.u64();
  l.nodes.resize(r.u32());
  for (Listing::Node &n : l.nodes) {
    n.name = r.str();
    n.path = r.str();
    n.inode = r.u64();
    n.interfaces.resize(r.u32());
    for (Listing::Interface &i : n.interfaces) {
      i.name = r.str();
      i.present = r.u8() != 0;
      i.up = r.u8() != 0;
      i.address = r.str();
      i.mac = r.str();
    }
  }
  r.expectEnd();
  return l;
}

const char *linkState(const Listing::Interface &i) { return !i.present ? "removed" : i.up ? "up" : "down"; }

// Enters the namespace; without the right to, says so in one line.
void enter(const std::string &whose, const std::string &path, uint64_t inode) {
  try {
    dorv_net::enterNetNamespace(path, inode);
  } catch (const dorv_net::NetError &e) {
    if (e.error() == EPERM) throw CliError("entering the network of " + whose + " needs root (" + e.what() + ")");
    throw CliError("cannot enter the network of " + whose + ": " + e.what());
  }
}

std::string hexOf(const uint8_t *data, size_t length) {
  std::string hex;
  char two[3];
  for (size_t i = 0; i < length; ++i) {
    std::snprintf(two, sizeof two, "%02x", data[i]);
    hex += two;
  }
  return hex;
}

std::string operationName(uint16_t operation) {
  return operation == dorv_net::ARP_REQUEST ? "request" : operation == dorv_net::ARP_REPLY ? "reply" : std::to_string(operation);
}

// A packet socket that sees every ARP frame on the bridge (it listens promiscuously).
dorv_net::Fd arpSocket(const std::string &bridge) {
  // SOCK_RAW hands over frames with their Ethernet header, and the protocol must be in network
  // byte order.
  dorv_net::Fd fd(::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ARP)));
  if (!fd) throw CliError(std::string("packet socket: ") + std::strerror(errno));
  sockaddr_ll at{};
  at.sll_family = AF_PACKET;
  at.sll_protocol = htons(ETH_P_ARP);
  // Names are looked up in the current network namespace, so the segment must have been entered
  // before; 0 means no such interface.
  at.sll_ifindex = static_cast<int>(::if_nametoindex(bridge.c_str()));
  if (at.sll_ifindex == 0) throw CliError("no bridge " + bridge + " in the segment");
  // Binding limits the socket to this interface; unbound, it would receive ARP from the others
  // too.
  if (::bind(fd.get(), reinterpret_cast<sockaddr *>(&at), sizeof at) != 0)
    throw CliError("bind to " + bridge + ": " + std::strerror(errno));
  packet_mreq promiscuous{};
  promiscuous.mr_ifindex = at.sll_ifindex;
  promiscuous.mr_type = PACKET_MR_PROMISC;
  if (::setsockopt(fd.get(), SOL_PACKET, PACKET_ADD_MEMBERSHIP, &promiscuous, sizeof promiscuous) != 0)
    throw CliError("listen on " + bridge + ": " + std::strerror(errno));
  return fd;
}

}  // namespace

int networksVerb(NetworkContext &c) {
  c.args.expectPositional(0, 0, "dorvctl networks [--json]");
  const Listing l = readListing(c);
  if (c.json) {
    std::vector<std::string> networks, nodes;
    for (const Listing::Network &n : l.networks)
      networks.push_back(JsonObject().add("name", n.name).add("block", n.block).add("bridge", n.bridge).text());
    // Built from the inside out: the interface objects are joined to an array, which goes into the
    // node with addRaw because it is JSON already and not a string.
    for (const Listing::Node &n : l.nodes) {
      std::vector<std::string> interfaces;
      for (const Listing::Interface &i : n.interfaces)
        interfaces.push_back(JsonObject().add("name", i.name).add("address", i.address).add("mac", i.mac)
                                 .add("link", linkState(i)).text());
      nodes.push_back(JsonObject().add("name", n.name).add("state", n.path.empty() ? "down" : "up")
                          .add("namespace", n.path).addRaw("interfaces", jsonArray(interfaces)).text());
    }
    c.out << JsonObject().addRaw("networks", jsonArray(networks)).add("segment", l.segmentPath)
                 .addRaw("nodes", jsonArray(nodes)).text() << "\n";
    return 0;
  }
  for (const Listing::Network &n : l.networks) c.out << "network " << n.name << " " << n.block << " bridge " << n.bridge << "\n";
  c.out << "segment " << l.segmentPath << "\n";
  for (const Listing::Node &n : l.nodes) {
    c.out << n.name << " " << (n.path.empty() ? "down: no network" : n.path) << "\n";
    for (const Listing::Interface &i : n.interfaces) {
      c.out << "  " << i.name << " " << linkState(i);
      if (i.present) c.out << " " << (i.address.empty() ? "(no address)" : i.address) << " " << i.mac;
      c.out << "\n";
    }
  }
  return 0;
}

int linkVerb(NetworkContext &c) {
  const char *usage = "dorvctl link <node> <interface> up|down|remove|restore [--json]";
  c.args.expectPositional(3, 3, usage);
  const auto &p = c.args.positional();
  // An unrecognised word gives the zero value, which the next test takes as wrong usage; this
  // works only while no real fault has the value zero.
  const LinkFault fault = p[2] == "up" ? LINK_UP : p[2] == "down" ? LINK_DOWN : p[2] == "remove" ? LINK_REMOVE
                        : p[2] == "restore" ? LINK_RESTORE : LinkFault{};
  if (fault == LinkFault{}) throw CliError(std::string("usage: ") + usage);
  const std::string node = c.home.resolveNode(p[0]);
  ask(c, CONTROL_LINK, WireWriter().str(node).str(p[1]).u8(fault).take());
  if (c.json) {
    c.out << JsonObject().add("node", node).add("interface", p[1]).add("fault", p[2]).text() << "\n";
  } else {
    c.out << node << " " << p[1] << " " << p[2] << "\n";
  }
  return 0;
}

int execVerb(NetworkContext &c) {
  const char *usage = "dorvctl exec <node>|--segment -- <program> [args...]";
  const bool segment = c.args.flag("segment");
  c.args.expectPositional(segment ? 0 : 1, segment ? 0 : 1, usage);
  if (c.args.rest().empty()) throw CliError(std::string("exec needs a program after --: ") + usage);
  const Listing l = readListing(c);
  std::string whose = "the segment", path = l.segmentPath;
  uint64_t inode = l.segmentInode;
  if (!segment) {
    const Listing::Node &n = l.node(c.home.resolveNode(c.args.positional()[0]));
    if (n.path.empty()) throw CliError("node '" + n.name + "' is down: it has no network");
    whose = n.name;
    path = n.path;
    inode = n.inode;
  }
  // Comes after the hub exchange, as a connection made from here on would start inside the entered
  // network.
  enter(whose, path, inode);
  // execvp wants writable char pointers, so the words are copied; argv points into them and they
  // must not change afterwards.
  std::vector<std::string> words = c.args.rest();
  std::vector<char *> argv;
  for (std::string &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // A successful execvp replaces the process and would lose output still in the buffer.
  c.out.flush();
  ::execvp(argv[0], argv.data());
  throw CliError("cannot execute " + words[0] + ": " + std::strerror(errno));
}

int watchArpVerb(NetworkContext &c) {
  c.args.expectPositional(1, 1, "dorvctl watch-arp <network> [--ip <address>] [--count <n>] [--timeout-ms <n>] [--json]");
  const std::string network = c.args.positional()[0];
  std::optional<uint32_t> ip;
  if (auto text = c.args.value("ip")) {
    ip = dorv_net::parseIpv4(*text);
    if (!ip) throw CliError("bad --ip '" + *text + "' (a.b.c.d)");
  }
  // Zero means no limit to the loop below, and a zero timeout means no deadline.
  const unsigned long count = c.args.number("count", 0, 1, 1000000000);
  const unsigned long timeoutMs = c.args.number("timeout-ms", 0, 1, 1000000000);
  const Listing l = readListing(c);
  const Listing::Network *found = nullptr;
  std::string names;
  for (const Listing::Network &n : l.networks) {
    if (n.name == network) found = &n;
    names += (names.empty() ? "" : ", ") + n.name;
  }
  if (!found) throw CliError("no network '" + network + "' (the cluster has " + names + ")");
  // Comes before the socket is made: a packet socket belongs to the namespace in which it was
  // created.
  enter("the segment", l.segmentPath, l.segmentInode);
  dorv_net::Fd socket = arpSocket(found->bridge);
  // Printed and flushed once the socket is listening, so a script can wait for this line before it
  // causes traffic.
  c.out << "watching " << network << std::endl;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  unsigned long seen = 0;
  while (count == 0 || seen < count) {
    int wait = -1;
    if (timeoutMs) {
      // Rounded up, so 0.4 ms left waits 1 ms; rounding down would give 0 and end the watch early.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0)
        throw CliError(std::to_string(seen) + " ARP frame(s) seen on " + network + " before " +
                       std::to_string(timeoutMs) + " ms passed");
      wait = static_cast<int>(left.count());
    }
    pollfd p{socket.get(), POLLIN, 0};
    // A timeout or an interrupted wait goes back to the top, where the remaining time is worked
    // out anew.
    if (::poll(&p, 1, wait) <= 0) continue;
    uint8_t frame[1600];
    sockaddr_ll from{};
    socklen_t length = sizeof from;
    const ssize_t n = ::recvfrom(socket.get(), frame, sizeof frame, 0, reinterpret_cast<sockaddr *>(&from), &length);
    // Frames this host itself sends through the bridge interface are not shown.
    if (n < 0 || from.sll_pkttype == PACKET_OUTGOING) continue;
    std::optional<dorv_net::ArpFrame> arp = dorv_net::parseArpFrame(frame, static_cast<size_t>(n));
    // Either side may match --ip, so a request for the address and the reply from it both pass.
    // Frames dropped here do not count towards --count.
    if (!arp || (ip && arp->senderIp != *ip && arp->targetIp != *ip)) continue;
    ++seen;
    const std::string operation = operationName(arp->operation);
    if (c.json) {
      // Only the first ARP_FRAME_SIZE bytes are dumped, so padding received after them is left
      // out.
      c.out << JsonObject().add("operation", operation).add("sender_mac", dorv_net::macText(arp->senderMac))
                   .add("sender_ip", dorv_net::ipv4Text(arp->senderIp)).add("target_mac", dorv_net::macText(arp->targetMac))
                   .add("target_ip", dorv_net::ipv4Text(arp->targetIp)).add("frame", hexOf(frame, dorv_net::ARP_FRAME_SIZE))
                   .text() << std::endl;
    } else {
      c.out << operation << " sender " << dorv_net::macText(arp->senderMac) << " " << dorv_net::ipv4Text(arp->senderIp)
            << " target " << dorv_net::macText(arp->targetMac) << " " << dorv_net::ipv4Text(arp->targetIp) << std::endl;
    }
  }
  return 0;
}

}  // namespace dorv_cli
