/*
 * Builds and tears down the links of simulated nodes through rtnetlink sockets, one for the shared
 * segment namespace and others for each node's own. The constructor makes the bridges first,
 * because each interface is attached by the bridge index recorded there. startNode() and restore()
 * both build interfaces through makeInterface(), which follows interfacePlan(), so a restored
 * interface has the same names, address and MAC as the first one.
 */
#include "platform/hubnet/ClusterNetworks.h"

#include <cerrno>
#include <stdexcept>

#include "platform/hubnet/NetError.h"

namespace dorv_net {

namespace {

// The first octets of every node interface's MAC address: locally administered, unicast.
constexpr uint8_t MAC_PREFIX[] = {0x02, 0x44, 0x00};

}  // namespace

InterfacePlan interfacePlan(const Ipv4Block &block, size_t k, uint16_t node) {
  std::optional<uint32_t> address = block.host(node);
  if (!address) throw std::invalid_argument("node " + std::to_string(node) + " has no address in " + block.text());
  InterfacePlan plan;
  plan.name = ClusterNetworks::interfaceName(k);
  plan.segmentEnd = ClusterNetworks::segmentEndName(node, k);
  plan.block = block;
  plan.address = *address;
  plan.mac = {MAC_PREFIX[0], MAC_PREFIX[1], MAC_PREFIX[2], static_cast<uint8_t>(k), static_cast<uint8_t>(node >> 8),
              static_cast<uint8_t>(node)};
  return plan;
}

// space_ is declared before the two sockets and so is initialised first; they must be made from
// the member, since the parameter has been moved from.
NodeNetwork::NodeNetwork(uint16_t node, NetNamespace space)
    : node_(node), space_(std::move(space)), links_(routeSocket(space_)), monitor_(routeSocket(space_)) {}

ClusterNetworks::ClusterNetworks(std::vector<Ipv4Block> networks)
    : networks_(std::move(networks)), segment_(NetNamespace::create()), segmentLinks_(routeSocket(segment_)) {
  for (size_t k = 0; k < networks_.size(); ++k) {
    segmentLinks_.addBridge({.name = bridgeName(k), .up = true});
    // Ports name their bridge by link index, so it is looked up once here; bridges_[k] belongs to
    // networks_[k].
    std::optional<Link> bridge = segmentLinks_.link(bridgeName(k));
    if (!bridge) throw NetError("find bridge " + bridgeName(k), ENODEV);
    bridges_.push_back(bridge->index);
  }
}

// The namespaces go without their links being deleted one by one: the kernel takes the links
// of ended namespaces in one batch, a little later.
ClusterNetworks::~ClusterNetworks() = default;

NodeNetwork *ClusterNetworks::node(uint16_t node) {
  auto it = nodes_.find(node);
  return it == nodes_.end() ? nullptr : it->second.get();
}

NodeNetwork &ClusterNetworks::startNode(uint16_t node) {
  if (nodes_.count(node)) throw NetError("make the network of node " + std::to_string(node), EEXIST);
  // Held locally until every interface stands, so nodes_ never lists a half-built node.
  auto network = std::make_unique<NodeNetwork>(node, NetNamespace::create());
  try {
    std::optional<Link> lo = network->links().link("lo");
    if (!lo) throw NetError("find lo", ENODEV);
    network->links().changeLink(lo->index, {.up = true});
    for (size_t k = 0; k < networks_.size(); ++k) makeInterface(*network, k);
  } catch (...) {
    // The segment ends live in the shared namespace, which outlasts this node. Deleting them now
    // frees their names for another try.
    deleteSegmentEnds(node);
    throw;
  }
  return *nodes_.emplace(node, std::move(network)).first->second;
}

void ClusterNetworks::makeInterface(NodeNetwork &node, size_t k) {
  const InterfacePlan plan = interfacePlan(networks_.at(k), k, node.node());
  // One request makes both ends: the port already on its bridge in the segment, the other directly
  // in the node's namespace through its descriptor.
  segmentLinks_.addVeth({.name = plan.segmentEnd, .master = bridges_[k], .up = true, .group = node.node()},
                        {.name = plan.name, .mac = plan.mac, .namespaceFd = node.space().fd()});
  const int index = nodeLinkIndex(node, k);
  // The address goes on before the link is raised, so the interface does not come up without it.
  // The label is the plain interface name, with no ':', by which interfaces() knows the base
  // address.
  node.links().addAddress({index, plan.address, plan.block.prefix, plan.block.broadcast(), plan.name});
  node.links().changeLink(index, {.up = true});
}

int ClusterNetworks::nodeLinkIndex(NodeNetwork &node, size_t k) {
  std::optional<Link> link = node.links().link(interfaceName(k));
  if (!link) throw NetError("find " + interfaceName(k), ENODEV);
  return link->index;
}

void ClusterNetworks::deleteSegmentEnds(uint16_t node) {
  // An error let out here would replace the one startNode() is about to rethrow, or keep
  // stopNode() from erasing the node.
  try {
    segmentLinks_.deleteGroup(node);
  } catch (const NetError &) {
    // none left (ENODEV), or the namespace going away takes what is left
  }
}

void ClusterNetworks::stopNode(uint16_t node) {
  auto it = nodes_.find(node);
  // Stopping a node that is not up does nothing, so a repeated stop is harmless.
  if (it == nodes_.end()) return;
  deleteSegmentEnds(node);
  nodes_.erase(it);
}

// Reads links and addresses once each, then matches them by name and index. A network whose link
// is gone still has its entry, with present false and no address, so entry k is always network k.
std::vector<InterfaceState> ClusterNetworks::interfaces(NodeNetwork &node) {
  std::vector<Link> links = node.links().links();
  std::vector<AddressEntry> addresses = node.links().addresses();
  std::vector<InterfaceState> out;
  for (size_t k = 0; k < networks_.size(); ++k) {
    InterfaceState &state = out.emplace_back();
    state.name = interfaceName(k);
    for (const Link &link : links) {
      if (link.name != state.name) continue;
      state.present = true;
      state.up = link.up();
      state.mac = link.mac;
      for (const AddressEntry &a : addresses) {
        // Secondary addresses and labels such as "eth0:1" are aliases; the first entry left for
        // this link is the base address.
        if (a.index != link.index || a.secondary || a.label.find(':') != std::string::npos) continue;
        state.address = a.address;
        state.prefix = a.prefix;
        break;
      }
    }
  }
  return out;
}

void ClusterNetworks::setUp(NodeNetwork &node, size_t k, bool up) {
  node.links().changeLink(nodeLinkIndex(node, k), {.up = up});
}

// Deleting one end of a veth pair removes the other too, so the bridge port goes with it.
void ClusterNetworks::remove(NodeNetwork &node, size_t k) { node.links().deleteLink(nodeLinkIndex(node, k)); }

void ClusterNetworks::restore(NodeNetwork &node, size_t k) {
  // Tested outside the try block, because the handler deletes the interface of this name and would
  // take away the one already there.
  if (node.links().link(interfaceName(k))) throw NetError("restore " + interfaceName(k), EEXIST);
  try {
    makeInterface(node, k);
  } catch (...) {
    // The failure may have come before or after the pair was made, so the link is looked up first;
    // the original error is then passed on.
    if (std::optional<Link> made = node.links().link(interfaceName(k))) node.links().deleteLink(made->index);
    throw;
  }
}

}  // namespace dorv_net
