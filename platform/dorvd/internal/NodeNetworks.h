#pragma once
// The node networks of a cluster as dorvd runs them (platform/hubnet/ClusterNetworks.h): a
// node's network is made before its programs start and removed once they ended, each node
// namespace's link and address notifications keep NodeState::interfaces true to what the
// node has, whoever changed it, and the operator's link faults act on the node's side.
// Every failure is logged with its step and refused to the request that caused it; a node
// whose network cannot be made stays down.
#include <functional>
#include <set>
#include <string>

#include "platform/dorvd/internal/Cluster.h"
#include "platform/dorvd/internal/EventLog.h"
#include "platform/dorvd/internal/HubServer.h"
#include "platform/hubclient/Wire.h"
#include "platform/hubnet/ClusterNetworks.h"

namespace dorv_hub {

class NodeNetworks {
 public:
  // Makes the segment namespace and its bridges. Throws std::runtime_error naming the step
  // ("node networks need network namespaces: unshare: Operation not permitted").
  NodeNetworks(const ClusterConfig &config, HubServer &server, EventLog &log);
  ~NodeNetworks();
  NodeNetworks(const NodeNetworks &) = delete;
  NodeNetworks &operator=(const NodeNetworks &) = delete;

  // Runs after a node's interfaces changed.
  void onChange(std::function<void(NodeState &)> fn) { changed_ = std::move(fn); }

  // Throws RequestRefused with the step; nothing of the network is left then.
  void start(NodeState &node);
  // Removes the node's links, with every alias on them, and its namespace.
  void stop(NodeState &node);
  // Throws RequestRefused for a node that is down, an unknown interface, a fault that does
  // not fit the link's state, or a failed step.
  void fault(NodeState &node, const std::string &interface, LinkFault fault);

  // The CONTROL_NETWORKS answer (HubProtocol.h).
  void describe(const Cluster &cluster, WireWriter &w);

 private:
  void follow(NodeState &node);
  // Reads the node's interfaces again; a change is logged and told.
  void refresh(NodeState &node);

  dorv_net::ClusterNetworks networks_;
  HubServer &server_;
  EventLog &log_;
  std::function<void(NodeState &)> changed_;
  std::set<int> watched_;  // descriptors the server watches for us
};

}  // namespace dorv_hub
