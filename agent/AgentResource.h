#pragma once
// What the agent resource managers' resource classes share: the attributes every class
// begins with (ResourceHandle, Name, Variety, NodeIDs, ResourceType, AggregateResource),
// the node a resource action runs on, and the dynamic attributes every resource reports
// first (OpState, ConfigChanged, ChangedAttributes).
#include <cstdint>

#include "platform/rmf/RMAgRcp.h"
#include "platform/rmf/RMScheduler.h"
#include "platform/rmf/RMValues.h"

namespace vek_agent {

// Ids of the attributes every class begins with.
enum AgentAttr : int32_t {
  AGENT_VARIETY = 2,
  AGENT_NODE_IDS = 3,
  AGENT_RESOURCE_TYPE = 4,
  AGENT_AGGREGATE_RESOURCE = 5,
};

// The constructor values of a resource's control point that every class has.
struct AgentRowBasics {
  const zv_resource_handle_t *aggregate = nullptr;
  uint64_t firstNode = 0;
  uint32_t type = 0;
  uint32_t variety = 1;

  // Takes the value when it is one of these; false for another attribute.
  bool take(const rm_attribute_value_t &value);
  // The aggregate, none for the invalid handle.
  const zv_resource_handle_t *aggregateOf() const;
  // The node of a fixed resource (its first NodeIDs), 0 for a floating one.
  uint64_t nodeIdOf(const zv_resource_handle_t *handle) const;
};

// The node a resource action must run on, 0 for this node: the resource's node for a
// fixed resource (when that node is a member of the class's group), else the group's
// leader.
uint64_t actionTargetNode(dorv_rmf2v::RMAgRcp &rcp);

// Adds the value of a dynamic attribute every resource has (ids 0 OpState, 1
// ConfigChanged, 2 ChangedAttributes, always empty); false for another id.
bool addCommonDynamic(dorv_rmf2v::RMAttrList &values, int32_t id, const dorv_rmf2v::RMAgRcp &rcp,
                      uint32_t configChanged);

// Ends a resource's pending operation: takes its id out of `pending` under the resource's
// lock, then removes it from the scheduler, or waits for it when it is running already (the
// wait is made without the lock, which the operation takes).
void cancelOperation(dorv_rmf2v::RMAgRcp &rcp, dorv_rmf2v::RMScheduler &scheduler,
                     dorv_rmf2v::RMScheduler::OperationId &pending);

// Hands reported values to the response, or without one notifies them.
void reportValues(dorv_rmf2v::RMRcp &rcp, const dorv_rmf2v::RMAttrList &values,
                  dorv_rmf2v::RMAttributeValueResponse *response);

}  // namespace vek_agent
