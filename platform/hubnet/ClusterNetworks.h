#pragma once
// The networks of a simulated cluster. One segment namespace holds a bridge per network
// ("br0", "br1", ...); each node that is up has a namespace of its own with "lo" up and one
// interface per network ("eth0", "eth1", ...), each one end of a veth pair whose other end
// ("n<node>e<k>") is a port of its network's bridge. On network K, node N's interface has
// the address "network address + N" with the network's mask and broadcast address, and the
// locally administered MAC address 02:44:00:KK:NN:NN (NN the node number), so that a frame
// tells which node sent it.
//
// Nothing here acts in the caller's own namespace: every socket is made inside the
// namespaces this object owns. A node's bridge ports form the link group of its number; a
// node stopped has them deleted, its interfaces and aliases with them, in one step before
// its namespace is dropped, so a node made again at once never meets the links of its last
// run. One thread at a time uses an object; namespaces are made from the thread that calls
// (NetNamespace.h).
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/hubnet/Ipv4.h"
#include "platform/hubnet/MacAddress.h"
#include "platform/hubnet/NetNamespace.h"
#include "platform/hubnet/Rtnetlink.h"

namespace dorv_net {

// What node `node`'s interface on network `k` (of block `block`) is made with.
struct InterfacePlan {
  std::string name;        // eth<k>
  std::string segmentEnd;  // n<node>e<k>, the bridge's port
  Ipv4Block block;
  uint32_t address = 0;
  MacAddress mac{};
};
// The block must hold the node's address (Ipv4Block::host); throws std::invalid_argument.
InterfacePlan interfacePlan(const Ipv4Block &block, size_t k, uint16_t node);

// One interface of a node as its namespace has it.
struct InterfaceState {
  std::string name;
  bool present = false;  // the link exists
  bool up = false;       // raised, with carrier
  MacAddress mac{};
  std::optional<uint32_t> address;  // its base address: the first whose label has no ':'
  unsigned prefix = 0;
  bool operator==(const InterfaceState &) const = default;
};

class NodeNetwork {
 public:
  NodeNetwork(uint16_t node, NetNamespace space);
  uint16_t node() const { return node_; }
  const NetNamespace &space() const { return space_; }
  Rtnetlink &links() { return links_; }
  RtnetlinkMonitor &monitor() { return monitor_; }

 private:
  uint16_t node_;
  NetNamespace space_;
  Rtnetlink links_;
  RtnetlinkMonitor monitor_;
};

class ClusterNetworks {
 public:
  // Makes the segment namespace with its bridges, raised. Throws NetError ("unshare" where
  // namespaces are refused).
  explicit ClusterNetworks(std::vector<Ipv4Block> networks);
  // Drops every namespace; the kernel removes their links a little later.
  ~ClusterNetworks();
  ClusterNetworks(const ClusterNetworks &) = delete;
  ClusterNetworks &operator=(const ClusterNetworks &) = delete;

  static std::string networkName(size_t k) { return "net" + std::to_string(k); }
  static std::string bridgeName(size_t k) { return "br" + std::to_string(k); }
  static std::string interfaceName(size_t k) { return "eth" + std::to_string(k); }
  static std::string segmentEndName(uint16_t node, size_t k) {
    return "n" + std::to_string(node) + "e" + std::to_string(k);
  }

  const std::vector<Ipv4Block> &networks() const { return networks_; }
  const NetNamespace &segment() const { return segment_; }

  // Makes the node's namespace with its interfaces addressed and raised. Throws NetError
  // naming the failed step, after removing what it made.
  NodeNetwork &startNode(uint16_t node);
  // Deletes the node's links, with every address on them, then drops its namespace.
  void stopNode(uint16_t node);
  NodeNetwork *node(uint16_t node);

  // The node's interfaces as its namespace has them now, one per network in order.
  std::vector<InterfaceState> interfaces(NodeNetwork &node);
  // Link faults on the node's side: raise or lower interface k, delete it (its pair and
  // aliases go with it), or make it anew with its base address. Throw NetError.
  void setUp(NodeNetwork &node, size_t k, bool up);
  void remove(NodeNetwork &node, size_t k);
  void restore(NodeNetwork &node, size_t k);

 private:
  void makeInterface(NodeNetwork &node, size_t k);
  // Deletes the node's bridge ports with their pairs; errors are ignored (it is going).
  void deleteSegmentEnds(uint16_t node);
  int nodeLinkIndex(NodeNetwork &node, size_t k);

  std::vector<Ipv4Block> networks_;
  NetNamespace segment_;
  Rtnetlink segmentLinks_;
  std::vector<int> bridges_;  // link index of each network's bridge
  std::map<uint16_t, std::unique_ptr<NodeNetwork>> nodes_;
};

}  // namespace dorv_net
