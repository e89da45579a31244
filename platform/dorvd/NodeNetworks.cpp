/*
 * Gives each running node its own network and keeps the interface list in NodeState in step with
 * it. start makes the network and watches its monitor descriptor; when that becomes readable,
 * follow drains it and refresh compares the real interfaces with the stored ones. Differences are
 * logged and passed to the changed_ callback. fault alters one interface on request and uses the
 * same refresh, and stop undoes what start did.
 */
#include "platform/dorvd/internal/NodeNetworks.h"

#include <optional>

#include "platform/dorvd/internal/RequestRefused.h"
#include "platform/hubnet/NetError.h"

namespace dorv_hub {

using dorv_net::ClusterNetworks;
using dorv_net::InterfaceState;

namespace {

std::string addressText(const InterfaceState &state) {
  return state.address ? dorv_net::ipv4Text(*state.address) + "/" + std::to_string(state.prefix) : "";
}

std::string describeInterface(const InterfaceState &state) {
  // A removed interface shows its name only.
  if (!state.present) return state.name + " removed";
  const std::string address = addressText(state);
  return state.name + (state.up ? " up " : " down ") + (address.empty() ? "(no address)" : address) + " " +
         dorv_net::macText(state.mac);
}

const char *faultName(LinkFault fault) {
  switch (fault) {
    case LINK_UP: return "up";
    case LINK_DOWN: return "down";
    case LINK_REMOVE: return "remove";
    case LINK_RESTORE: return "restore";
  }
  return "?";
}

}  // namespace

// The try covers the initializer list too, because making networks_ can itself throw. Its handler
// rethrows with wording chosen by the step that failed.
NodeNetworks::NodeNetworks(const ClusterConfig &config, HubServer &server, EventLog &log) try
    : networks_(config.networks), server_(server), log_(log) {
  std::string text = "node networks in segment namespace " + networks_.segment().path() + ":";
  for (size_t k = 0; k < config.networks.size(); ++k)
    text += std::string(k ? ", " : " ") + ClusterNetworks::networkName(k) + " " + config.networks[k].text() + " on bridge " +
            ClusterNetworks::bridgeName(k);
  log_.write(text);
} catch (const dorv_net::NetError &e) {
  throw std::runtime_error(std::string(e.step() == "unshare" ? "node networks need network namespaces: "
                                                             : "node networks cannot be made: ") +
                           e.what());
}

NodeNetworks::~NodeNetworks() {
  // The watch callbacks capture this, so they are removed before the object goes.
  for (int fd : watched_) server_.unwatch(fd);
}

void NodeNetworks::start(NodeState &node) {
  const std::string &name = node.config.name;
  try {
    dorv_net::NodeNetwork &network = networks_.startNode(node.config.number);
    node.networkNamespace = network.space().fd();
    node.interfaces = networks_.interfaces(network);
    // The callback keeps this pointer, so the NodeState must stay at its address until stop
    // removes the watch.
    NodeState *target = &node;
    server_.watch(network.monitor().fd(), [this, target] { follow(*target); });
    watched_.insert(network.monitor().fd());
  } catch (const std::exception &e) {
    // Clears whatever part of the start succeeded, so that the node is left with no descriptor or
    // interfaces.
    stop(node);
    log_.write("network of " + name + " cannot be made: " + e.what());
    throw RequestRefused(ERROR_SYSTEM, "the network of node '" + name + "' cannot be made: " + e.what());
  }
  std::string text = "network of " + name + " in " + networks_.node(node.config.number)->space().path() + ":";
  for (const InterfaceState &state : node.interfaces) text += " " + describeInterface(state) + ";";
  // Removes the separator after the last interface, or the colon if there are none.
  text.pop_back();
  log_.write(text);
}

void NodeNetworks::stop(NodeState &node) {
  dorv_net::NodeNetwork *network = networks_.node(node.config.number);
  // Reset before the test for a network, so a node whose network was never made is cleared as
  // well.
  node.networkNamespace = -1;
  node.interfaces.clear();
  if (!network) return;
  // The descriptor is obtained through network, so the watch has to be removed before stopNode
  // ends that network.
  server_.unwatch(network->monitor().fd());
  watched_.erase(network->monitor().fd());
  networks_.stopNode(node.config.number);
  log_.write("network of " + node.config.name + " removed");
}

void NodeNetworks::follow(NodeState &node) {
  dorv_net::NodeNetwork *network = networks_.node(node.config.number);
  // Reads the interfaces only when drain reports something; a node whose network is gone is
  // ignored.
  if (network && network->monitor().drain()) refresh(node);
}

void NodeNetworks::refresh(NodeState &node) {
  dorv_net::NodeNetwork *network = networks_.node(node.config.number);
  if (!network) return;
  std::vector<InterfaceState> now;
  try {
    now = networks_.interfaces(*network);
  } catch (const std::exception &e) {
    log_.write("network of " + node.config.name + " cannot be read: " + e.what());
    // A failed read keeps the last known list and does not call changed_.
    return;
  }
  // A repeated call costs only the comparison: after fault has refreshed, the monitor's event for
  // the same change finds equal lists and logs nothing.
  if (now == node.interfaces) return;
  for (size_t k = 0; k < now.size(); ++k)
    if (k >= node.interfaces.size() || now[k] != node.interfaces[k])
      log_.write("network of " + node.config.name + ": " + describeInterface(now[k]));
  // Stored before the callback runs, so that changed_ sees the new state in node.
  node.interfaces = std::move(now);
  if (changed_) changed_(node);
}

void NodeNetworks::fault(NodeState &node, const std::string &interface, LinkFault fault) {
  const std::string &name = node.config.name;
  dorv_net::NodeNetwork *network = networks_.node(node.config.number);
  if (!node.up() || !network) throw RequestRefused(ERROR_BAD_STATE, "node '" + name + "' is down: it has no network");
  // Turns the interface name into its index, which is also the index of its network; it stays
  // empty when no name matches.
  std::optional<size_t> k;
  for (size_t i = 0; i < networks_.networks().size(); ++i)
    if (ClusterNetworks::interfaceName(i) == interface) k = i;
  if (!k)
    throw RequestRefused(ERROR_BAD_REQUEST, "node '" + name + "' has no interface '" + interface + "' (it has eth0 to " +
                                                ClusterNetworks::interfaceName(networks_.networks().size() - 1) + ")");
  // The stored list may lag behind the real one, so it is brought up to date before presence is
  // judged.
  refresh(node);
  const bool present = node.interfaces.at(*k).present;
  // Restore needs a removed interface, while up, down and remove need one that is there. These two
  // tests refuse the request before anything is logged or changed.
  if (fault == LINK_RESTORE && present)
    throw RequestRefused(ERROR_BAD_STATE, interface + " of " + name + " is there: remove it first");
  if (fault != LINK_RESTORE && !present)
    throw RequestRefused(ERROR_BAD_STATE, interface + " of " + name + " is removed: restore makes it anew");
  const std::string what = "link fault " + name + " " + interface + " " + faultName(fault);
  log_.write(what);
  try {
    switch (fault) {
      case LINK_UP:
      case LINK_DOWN: networks_.setUp(*network, *k, fault == LINK_UP); break;
      case LINK_REMOVE: networks_.remove(*network, *k); break;
      case LINK_RESTORE: networks_.restore(*network, *k); break;
    }
  } catch (const std::exception &e) {
    // The attempt was logged beforehand, so a failure gets a line of its own as well as the
    // refusal.
    log_.write(what + " failed: " + e.what());
    throw RequestRefused(ERROR_SYSTEM, what + ": " + e.what());
  }
  // Updates the list at once, so that the change is recorded before the requester gets its answer
  // instead of when the monitor reports it.
  refresh(node);
}

// Writes the networks, the segment namespace and then each node with its interfaces, every list
// led by its count. The reader must take the fields in exactly this order.
void NodeNetworks::describe(const Cluster &cluster, WireWriter &w) {
  const std::vector<dorv_net::Ipv4Block> &blocks = networks_.networks();
  w.u32(static_cast<uint32_t>(blocks.size()));
  for (size_t k = 0; k < blocks.size(); ++k)
    w.str(ClusterNetworks::networkName(k)).str(blocks[k].text()).str(ClusterNetworks::bridgeName(k));
  w.str(networks_.segment().path()).u64(networks_.segment().inode());
  w.u32(static_cast<uint32_t>(cluster.nodes().size()));
  for (const NodeState &node : cluster.nodes()) {
    dorv_net::NodeNetwork *network = networks_.node(node.config.number);
    // A node without a network still gets a full entry, with an empty path, inode 0 and no
    // interfaces, so the layout is the same for all nodes.
    w.str(node.config.name).str(network ? network->space().path() : "").u64(network ? network->space().inode() : 0);
    const std::vector<InterfaceState> &shown = network ? node.interfaces : std::vector<InterfaceState>{};
    w.u32(static_cast<uint32_t>(shown.size()));
    for (const InterfaceState &state : shown)
      w.str(state.name).u8(state.present).u8(state.up).str(addressText(state)).str(state.present ? dorv_net::macText(state.mac) : "");
  }
}

}  // namespace dorv_hub
