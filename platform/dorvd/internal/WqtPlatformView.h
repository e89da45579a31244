#pragma once
// One node's view of the platform's own classes, which dorvd serves itself: a
// "VEK.PeerNode" resource for every node the viewer's domain defines (OpState online while
// the node is up and reachable from the viewer, offline otherwise), the one
// "VEK.PeerDomain" resource of the viewer's domain with the quorum the viewer's side has,
// and "VEK.NetworkInterface" resources: without node networks one per node ("lo" with the
// node's loopback address); with them one per interface ("eth<k>", handle serial k+1 of the
// node) with its base address, online while the node is up, reachable and the link up. A
// removed link has none; a node that is down shows its interfaces offline. A node outside
// any domain sees itself only and no peer domain.
//
// The view keeps its own event evaluator, so that registrations made on a node see the
// cluster as that node does through partitions; refresh() turns every cluster change into
// the definitions, changes and undefinitions of the view's resources and their events.
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "platform/dorvd/internal/Cluster.h"
#include "platform/wqt/WqtEventEvaluator.h"

namespace dorv_hub {

class WqtPlatformView {
 public:
  // `classIds` gives the class id of each platform class by name.
  WqtPlatformView(std::string viewer, std::map<std::string, uint16_t> classIds);

  // Brings the view in line with the cluster; the events of its registrations go to `out`.
  void refresh(const Cluster &cluster, std::vector<dorv_wqt::WqtEvent> &out);

  dorv_wqt::WqtEventEvaluator &evaluator() { return evaluator_; }
  const dorv_wqt::WqtEventEvaluator &evaluator() const { return evaluator_; }

  static bool serves(const std::string &className);
  // The answer to a request for one of the view's classes: class attributes ("QuorumType"
  // of the node class), attribute definitions, enumerations, validation, queries by handle
  // or select string, and defines of audit-log entries (the events of registrations that
  // see the new entry go to `out`); the classes offer no control (MC_ERR_NOT_SUPPORTED).
  dorv_wqt::WqtAnswer serve(const std::string &className, const dorv_wqt::WqtRequest &request,
                            std::vector<dorv_wqt::WqtEvent> &out);

 private:
  using Plain = std::variant<uint32_t, std::string, std::vector<uint32_t>, std::vector<uint64_t>,
                             std::vector<std::string>>;
  struct Resource {
    std::string className;
    zv_resource_handle_t handle{};
    std::string node;  // the node the resource belongs to
    std::map<std::string, Plain> attrs;
  };
  using Key = std::pair<std::string, std::string>;  // (class, resource name, made unique by node)

  std::map<Key, Resource> wanted(const Cluster &cluster) const;
  // The node's "VEK.NetworkInterface" resources; `online`: the node is up and reachable.
  void addInterfaces(const ClusterConfig &config, const NodeState &node, bool online,
                     std::map<Key, Resource> &out) const;
  zv_resource_handle_t handleOf(const std::string &className, uint32_t serial, uint64_t nodeId) const;
  static std::vector<dorv_wqt::WqtAttr> toWqt(const std::map<std::string, Plain> &attrs);

  std::string viewer_;
  std::map<std::string, uint16_t> classIds_;
  dorv_wqt::WqtEventEvaluator evaluator_;
  std::map<Key, Resource> present_;
  uint64_t auditEntries_ = 0;  // audit-log entries defined on this node
};

}  // namespace dorv_hub
