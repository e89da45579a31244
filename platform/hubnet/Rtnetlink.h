#pragma once
// Requests to the kernel's routing netlink of one namespace, the namespace the socket was
// made in: bridges and veth pairs made, links renamed, moved to another namespace, raised,
// lowered and deleted, IPv4 addresses added and removed, and listings of both. Each request
// waits for the kernel's answer; a refusal throws NetError naming the step. One thread at a
// time uses an object.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/hubnet/Fd.h"
#include "platform/hubnet/MacAddress.h"

namespace dorv_net {

class NetNamespace;

// A link to make.
struct LinkSpec {
  std::string name{};
  std::optional<MacAddress> mac{};
  int namespaceFd = -1;  // made in that namespace; -1: in the socket's own
  int master = 0;        // index of the bridge it becomes a port of; 0: none
  bool up = false;       // a veth peer made in another namespace is raised from there
  uint32_t group = 0;    // its link group (deleteGroup() deletes a group at once)
};

// Changes to an existing link; what is unset stays.
struct LinkChange {
  std::optional<std::string> name{};
  std::optional<bool> up{};
  std::optional<int> master{};
  int namespaceFd = -1;  // moves the link into that namespace
};

struct Link {
  int index = 0;
  std::string name;
  unsigned flags = 0;  // IFF_UP, IFF_LOWER_UP, ...
  MacAddress mac{};
  int master = 0;
  std::string kind;  // "veth", "bridge", or empty
  // Raised and with carrier: it passes traffic.
  bool up() const;
};

struct AddressEntry {
  int index = 0;  // the link's
  uint32_t address = 0;
  unsigned prefix = 0;
  std::optional<uint32_t> broadcast;
  std::string label;  // the link's name, or an alias "eth0:1"
  bool secondary = false;
};

// A routing netlink socket of the namespace.
Fd routeSocket(const NetNamespace &space);

class Rtnetlink {
 public:
  // `socket` is a NETLINK_ROUTE socket (routeSocket()).
  explicit Rtnetlink(Fd socket);

  void addBridge(const LinkSpec &bridge);
  // A veth pair: `end` in the socket's namespace (unless it names another), `peer` wherever
  // its namespaceFd says.
  void addVeth(const LinkSpec &end, const LinkSpec &peer);
  void changeLink(int index, const LinkChange &change);
  // Deletes the link; a veth pair goes whole, with every address on it.
  void deleteLink(int index);
  // Deletes every link of the group in one step (a deletion waits for the kernel to let
  // go of the links; once for the group). Throws NetError with ENODEV when there is none.
  void deleteGroup(uint32_t group);
  void addAddress(const AddressEntry &entry);
  void deleteAddress(const AddressEntry &entry);

  std::vector<Link> links();
  std::optional<Link> link(const std::string &name);
  std::vector<AddressEntry> addresses();  // IPv4 only

 private:
  class Message;
  // Sends the request and waits for its acknowledgement, or for the whole dump; the
  // dump's messages go to `dump`.
  void transact(Message &message, const std::string &step, std::vector<std::string> *dump = nullptr);

  Fd socket_;
  uint32_t sequence_ = 0;
};

// Notifications of link and IPv4 address changes in the socket's namespace.
class RtnetlinkMonitor {
 public:
  // `socket` is a NETLINK_ROUTE socket (routeSocket()); throws NetError.
  explicit RtnetlinkMonitor(Fd socket);
  int fd() const { return socket_.get(); }
  // Reads every notification that waits, without blocking: true when one told of a change of
  // links or addresses, or when some were lost (read everything again then).
  bool drain();

 private:
  Fd socket_;
};

}  // namespace dorv_net
