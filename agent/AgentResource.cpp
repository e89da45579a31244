/*
 * Gives the resource classes their shared handling of constructor values, action placement,
 * pending operations and reported values. A row is filled by one take call per attribute, and
 * aggregateOf and nodeIdOf then interpret what was stored. The functions that work on a live
 * resource keep locks and holds short or scoped, because scheduled operations use the same
 * resource.
 */
#include "agent/AgentResource.h"

#include "platform/rmf/RMAgRccp.h"
#include "platform/rmf/RMAgVerUpd.h"
#include "platform/rmf/RMRmcp.h"

namespace vek_agent {

// Stores the handle's pointer, not its content, so the attribute values must outlive the use of
// aggregate.
bool AgentRowBasics::take(const rm_attribute_value_t &v) {
  switch (v.attribute_id) {
    case AGENT_VARIETY: variety = v.value.u32; return true;
    case AGENT_NODE_IDS:
      // A null or empty array leaves firstNode as it was, 0 by default, and the attribute still
      // counts as taken.
      if (v.value.array && v.value.array->element_count > 0) firstNode = v.value.array->elements[0].u64;
      return true;
    case AGENT_RESOURCE_TYPE: type = v.value.u32; return true;
    case AGENT_AGGREGATE_RESOURCE: aggregate = v.value.handle; return true;
    default: return false;
  }
}

const zv_resource_handle_t *AgentRowBasics::aggregateOf() const {
  return aggregate && !cu_rsrcs_are_same_1(aggregate, cu_ptr_invld_rsrc_hndl_1) ? aggregate : nullptr;
}

uint64_t AgentRowBasics::nodeIdOf(const zv_resource_handle_t *handle) const {
  return cu_rsrc_is_fixed_1(handle) ? firstNode : 0;
}

void cancelOperation(dorv_rmf2v::RMAgRcp &rcp, dorv_rmf2v::RMScheduler &scheduler,
                     dorv_rmf2v::RMScheduler::OperationId &pending) {
  dorv_rmf2v::RMScheduler::OperationId id;
  {
    auto lock = rcp.lockRcp();
    // Reading and zeroing under one lock lets a single caller obtain the id; a second concurrent
    // caller sees 0 and returns without waiting.
    id = pending;
    pending = 0;
  }
  if (id != 0 && !scheduler.removeOperation(id)) scheduler.waitOperation(id);
}

uint64_t actionTargetNode(dorv_rmf2v::RMAgRcp &rcp) {
  // Held while it is asked, so that the class's coordination cannot end under the question.
  const auto verUpd = rcp.getAgRccp()->holdVerUpd();
  const uint64_t self = rcp.getRmcp()->getNodeId();
  // On node 1, a resource fixed to node 3 gives 3 while node 3 is a member. Otherwise the answer
  // is 0, so the action stays here and does not go to the leader.
  if (cu_rsrc_is_fixed_1(rcp.getResourceHandle()))
    return rcp.getNodeId() != self && verUpd && verUpd->isMember(rcp.getNodeId()) ? rcp.getNodeId() : 0;
  if (!verUpd) return 0;
  const uint64_t leader = verUpd->getGroupLeaderNodeId();
  return leader != self ? leader : 0;
}

bool addCommonDynamic(dorv_rmf2v::RMAttrList &values, int32_t id, const dorv_rmf2v::RMAgRcp &rcp,
                      uint32_t configChanged) {
  zv_value_t v{};
  switch (id) {
    case 0:
      v.u32 = rcp.getOpState();
      values.add(id, ZV_UINT32, v);
      return true;
    case 1:
      v.u32 = configChanged;
      values.add(id, ZV_UINT32, v);
      return true;
    case 2:
      v.array = cu_ptr_empty_array_1;
      values.add(id, ZV_CHAR_PTR_ARRAY, v);
      return true;
    default: return false;
  }
}

void reportValues(dorv_rmf2v::RMRcp &rcp, const dorv_rmf2v::RMAttrList &values,
                  dorv_rmf2v::RMAttributeValueResponse *response) {
  // With nothing to report, the response is not called at all.
  if (values.empty()) return;
  if (response) {
    response->attributeValueResponse(values.data(), values.count());
  } else {
    rcp.notifyDynamicResourceAttrsModified(values.data(), values.count());
  }
}

}  // namespace vek_agent
