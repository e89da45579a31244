#pragma once
// The resource managers of one name on the nodes of a cluster within one process: the
// router that carries a redirected request to the control point of the node it names.
// A node that is not (or no longer) there answers RM_ERR_NODE_DOWN.
#include <cstdint>
#include <map>
#include <mutex>

#include "platform/base/ThreadSafety.h"
#include "platform/rmf/RMRequestRouter.h"

namespace dorv_rmf2v {

class RMRmcp;

class RMLocalCluster : public RMRequestRouter {
 public:
  // Adds the control point under its node id and routes its redirections here.
  void add(RMRmcp *rmcp);
  void remove(uint64_t nodeId);
  void forward(uint64_t nodeId, RMRequest request, std::shared_ptr<RMReplySink> sink) override;

 private:
  dorv_base::AnnotatedMutex mutex_;  // guards nodes_; held while a request is handed over
  std::map<uint64_t, RMRmcp *> nodes_ GUARDED_BY(mutex_);
};

}  // namespace dorv_rmf2v
