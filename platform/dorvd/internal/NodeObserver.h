#pragma once
// What services of dorvd learn about node, connectivity and node network changes (group
// services keeps its host membership and groups by them).
#include <string>
#include <vector>

#include "platform/dorvd/internal/Cluster.h"

namespace dorv_hub {

class NodeObserver {
 public:
  virtual ~NodeObserver() = default;
  virtual void nodeUp(const NodeState &node) = 0;
  // The node went down; `killed` when its processes died without a goodbye.
  virtual void nodeDown(const NodeState &node, bool killed) = 0;
  // The partition sides changed (a partition was cut).
  virtual void partitioned() = 0;
  // The sides were joined again as the cluster decided: the groups of every side but the
  // winner dissolve.
  virtual void healed(const HealOutcome &outcome) = 0;
  // The interfaces of the node's own network changed (node networks only).
  virtual void networkChanged(const NodeState &) {}
};

}  // namespace dorv_hub
