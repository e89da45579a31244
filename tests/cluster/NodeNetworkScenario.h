#pragma once
// What the node-network scenarios share: the machine's own links and addresses, read only,
// to show that a scenario left them alone, and a program (dorvctl watch-arp, a receiving
// probe) that runs on while the test goes on, its output read line by line (Running.h).
#include <linux/netlink.h>
#include <sys/socket.h>

#include <string>

#include "platform/hubnet/Ipv4.h"
#include "platform/hubnet/Rtnetlink.h"
#include "tests/cluster/Running.h"

namespace cluster_test {

// The links and addresses of the namespace the test runs in, the machine's: read only.
inline std::string machineNetwork() {
  dorv_net::Rtnetlink own(dorv_net::Fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)));
  std::string text;
  for (const dorv_net::Link &l : own.links())
    text += "link " + std::to_string(l.index) + " " + l.name + " " + dorv_net::macText(l.mac) + "\n";
  for (const dorv_net::AddressEntry &a : own.addresses())
    text += "address " + std::to_string(a.index) + " " + dorv_net::ipv4Text(a.address) + "/" +
            std::to_string(a.prefix) + " " + a.label + "\n";
  return text;
}

}  // namespace cluster_test
