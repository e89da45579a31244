/*
 * Routes redirected requests between control points of one process by looking up the node id and
 * submitting to the control point found there.
 */
#include "platform/rmf/RMLocalCluster.h"

#include "platform/rmf/RMRmcp.h"

namespace dorv_rmf2v {

void RMLocalCluster::add(RMRmcp *rmcp) {
  dorv_base::MutexLock lock(mutex_);
  nodes_[rmcp->getNodeId()] = rmcp;
  rmcp->setRouter(this);
}

void RMLocalCluster::remove(uint64_t nodeId) {
  // Shares the lock with forward(), so once remove() returns no forwarded request is still being
  // handed to that control point.
  dorv_base::MutexLock lock(mutex_);
  nodes_.erase(nodeId);
}

void RMLocalCluster::forward(uint64_t nodeId, RMRequest request, std::shared_ptr<RMReplySink> sink) {
  dorv_base::MutexLock lock(mutex_);
  auto found = nodes_.find(nodeId);
  if (found == nodes_.end() || request.hops > RM_REDIRECT_HOP_LIMIT) {
    RMAnswerRequestError(request, *sink, RMCommonError(found == nodes_.end() ? RM_ERR_NODE_DOWN : RM_ERR_RM_GONE));
    return;
  }
  found->second->submit(std::move(request), std::move(sink));
}

}  // namespace dorv_rmf2v
