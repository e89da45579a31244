#pragma once
// The whole simulated cluster as dorvd runs it: the nodes and their connectivity, each
// node's subsystem controller, the node networks when the cluster has them, and the faults
// an operator injects (stop, kill and start a node, partition and heal, delay or drop group
// traffic, link faults). Services that follow nodes (group services) observe it.
//
// A node's network is made before its programs start and removed once they ended; a node
// whose network cannot be made stays down. Partitions and traffic faults concern group
// traffic only and leave the node networks as they are.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dorvd/internal/Cluster.h"
#include "platform/dorvd/internal/EventLog.h"
#include "platform/dorvd/internal/HubServer.h"
#include "platform/dorvd/internal/NodeNetworks.h"
#include "platform/dorvd/internal/NodeObserver.h"
#include "platform/dorvd/internal/SubsystemController.h"
#include "platform/dorvd/internal/TimerQueue.h"
#include "platform/hubconfig/DaemonConfig.h"

namespace dorv_hub {

// A file of the system that every node root links in place: its system path under the root
// (without the leading '/') and the file or folder it stands for.
struct NodeFile {
  const char *path;
  std::string target;
};

class SimulatedCluster {
 public:
  // Creates the node roots under home/nodes/ with the node files linked in place (the
  // deactivate program, the automation policy's engine file, the publisher's programs,
  // libraries and code-set tables, the message catalogues), and the segment of the node
  // networks. Throws
  // std::runtime_error when node networks cannot be made.
  SimulatedCluster(const std::string &home, ClusterConfig config,
                   const std::vector<DaemonConfig> &daemons, const std::vector<NodeFile> &nodeFiles,
                   HubServer &server, TimerQueue &timers, EventLog &log);

  Cluster &cluster() { return cluster_; }
  SubsystemController &controller() { return controller_; }
  void addObserver(NodeObserver *o) { observers_.push_back(o); }
  // Null without node networks.
  NodeNetworks *networks() { return networks_.get(); }

  // The following throw RequestRefused for an unknown node or a node in the wrong state.
  NodeState &node(const std::string &name);
  // Starts every node that is down; one whose network cannot be made stays down.
  void startAll();
  void startNode(const std::string &name);
  // Asks the node's daemons to stop; the node is down and `done` runs once they ended.
  void stopNode(const std::string &name, std::function<void()> done);
  // The node's processes die at once and its connections end without a goodbye; `done`
  // runs once the killed processes have been collected (bounded).
  void killNode(const std::string &name, std::function<void()> done);
  void partition(const std::vector<std::vector<std::string>> &sides);
  // Returns the decision: the winning side and the nodes up elsewhere, whose groups
  // were dissolved.
  HealOutcome heal();
  void setTraffic(const std::string &name, uint32_t delayMs, bool drop);
  // Stops every node, then `done` runs.
  void shutdown(std::function<void()> done);

 private:
  void closeProgramConnections(const std::string &node, const std::string &why);
  void nodeWentDown(NodeState &node, bool killed);

  Cluster cluster_;
  SubsystemController controller_;
  HubServer &server_;
  EventLog &log_;
  std::vector<NodeObserver *> observers_;
  std::unique_ptr<NodeNetworks> networks_;
};

}  // namespace dorv_hub
