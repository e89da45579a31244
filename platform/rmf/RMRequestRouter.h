#pragma once
// Where a redirected request goes: the framework hands the whole request to the resource
// manager of the same name on another node, whose answers go to the same sink. A router
// that cannot reach the node answers the request itself with RM_ERR_NODE_DOWN (or
// RM_ERR_NODE_LEFT, RM_ERR_RM_GONE, RM_ERR_CLASS_NOT_SERVED) and completes it.
#include <cstdint>
#include <memory>

#include "platform/rmf/RMAnswer.h"
#include "platform/rmf/RMRequest.h"

namespace dorv_rmf2v {

// Redirections one request may take; a router refuses it beyond (RM_ERR_RM_GONE), so
// control points that send a request back and forth still answer.
inline constexpr uint32_t RM_REDIRECT_HOP_LIMIT = 8;

class RMRequestRouter {
 public:
  virtual ~RMRequestRouter() = default;
  virtual void forward(uint64_t nodeId, RMRequest request, std::shared_ptr<RMReplySink> sink) = 0;
};

// Answers a request with one error of the kind its answers take, then completes it.
void RMAnswerRequestError(const RMRequest &request, RMReplySink &sink, RMErrorPtr error);

}  // namespace dorv_rmf2v
