#pragma once
// For tests that change interfaces, in a network namespace of their own (enter it with
// dorv_net_test::enterPrivateNetwork before any thread starts): veth pairs with addresses and
// aliases made, raised, lowered and deleted through rtnetlink, and the ARP frames that reach
// an interface, read through a packet socket.
#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <linux/netlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/hubnet/ArpFrame.h"
#include "platform/hubnet/Ipv4.h"
#include "platform/hubnet/Rtnetlink.h"

namespace serviceip_test {

class TestInterfaces {
 public:
  TestInterfaces() : rtnetlink_(dorv_net::Fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE))) {}
  ~TestInterfaces() {
    for (const std::string &name : made_) {
      if (std::optional<dorv_net::Link> l = rtnetlink_.link(name)) rtnetlink_.deleteLink(l->index);
    }
  }
  TestInterfaces(const TestInterfaces &) = delete;
  TestInterfaces &operator=(const TestInterfaces &) = delete;

  // A veth pair, both ends up; `end` gets the address "a.b.c.d/p" with its broadcast.
  void addPair(const std::string &end, const std::string &peer, const std::string &address) {
    rtnetlink_.addVeth({.name = end}, {.name = peer});
    made_.push_back(end);
    setUp(end, true);
    setUp(peer, true);
    addAddress(end, address, end);
  }
  // An address "a.b.c.d/p" under a label (the link's name, or an alias "a0:1").
  void addAddress(const std::string &link, const std::string &address, const std::string &label) {
    const size_t slash = address.find('/');
    const dorv_net::Ipv4Block block{dorv_net::parseIpv4(address.substr(0, slash)).value(),
                                    static_cast<unsigned>(std::stoul(address.substr(slash + 1)))};
    dorv_net::AddressEntry entry{index(link), block.network, block.prefix, block.broadcast(), label};
    rtnetlink_.addAddress(entry);
  }
  void setUp(const std::string &link, bool up) { rtnetlink_.changeLink(index(link), {.up = up}); }
  void remove(const std::string &link) { rtnetlink_.deleteLink(index(link)); }
  int index(const std::string &link) { return rtnetlink_.link(link).value().index; }
  dorv_net::MacAddress mac(const std::string &link) { return rtnetlink_.link(link).value().mac; }
  // The labels carrying an address, as "label address/prefix".
  std::vector<std::string> addresses() {
    std::vector<std::string> out;
    for (const dorv_net::AddressEntry &a : rtnetlink_.addresses())
      out.push_back(a.label + " " + dorv_net::ipv4Text(a.address) + "/" + std::to_string(a.prefix));
    return out;
  }

 private:
  dorv_net::Rtnetlink rtnetlink_;
  std::vector<std::string> made_;
};

// The ARP frames that arrive on an interface from the moment it is made.
class ArpCapture {
 public:
  explicit ArpCapture(const std::string &link) : fd_(::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ARP))) {
    sockaddr_ll at{};
    at.sll_family = AF_PACKET;
    at.sll_protocol = htons(ETH_P_ARP);
    at.sll_ifindex = static_cast<int>(::if_nametoindex(link.c_str()));
    ::bind(fd_.get(), reinterpret_cast<sockaddr *>(&at), sizeof at);
  }
  // The next frame, waiting at most `bound`; none when none came.
  std::optional<std::vector<uint8_t>> next(std::chrono::milliseconds bound = std::chrono::seconds(5)) {
    pollfd p{fd_.get(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(bound.count())) != 1) return std::nullopt;
    std::vector<uint8_t> frame(2048);
    const ssize_t n = ::recv(fd_.get(), frame.data(), frame.size(), 0);
    if (n < 0) return std::nullopt;
    frame.resize(static_cast<size_t>(n));
    return frame;
  }

 private:
  dorv_net::Fd fd_;
};

}  // namespace serviceip_test
