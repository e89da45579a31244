#pragma once
// The request kinds of the framework, one row each: whether the request goes to the class
// control point or to the resource control point of its first handle, the form of its
// answers (also of an error that stops it), its response type and the control point's
// member it calls. The request's path through a resource manager (RMRmcp), the answer to a
// request that cannot be served (RMAnswerRequestError) and isResourceRequest read this table
// alone.
#include <memory>

#include "platform/rmf/RMAnswer.h"
#include "platform/rmf/RMRequest.h"
#include "platform/rmf/RMResponse.h"

namespace dorv_rmf2v {

class RMRccp;
class RMRcp;

enum class RMRequestTarget { Class, Resource };

struct RMRequestRow {
  RMRequestKind kind;
  RMRequestTarget target;
  RMAnswerKind answer;  // of the response type
  // Online, offline and reset: the handles after the first are the supporting resources,
  // and a first handle naming no resource here is RM_ERR_NO_SUCH_RESOURCE (of the other
  // resource requests: RM_ERR_UNKNOWN_HANDLE).
  bool operation;
  std::shared_ptr<RMResponse> (*respond)(const RMResponse::Source &request, const RMResponse::Sink &sink,
                                         RMRequestRouter *router);
  // The member called: of the class control point for class requests, of the resource
  // control point for resource requests (the other is null). `response` is the row's type.
  void (*callClass)(RMRccp &rccp, const RMRequest &request, RMResponse &response);
  void (*callResource)(RMRcp &rcp, const RMRequest &request, RMResponse &response);
};

// The row of `kind`. A kind outside the table has a class row whose call answers
// RM_ERR_NOT_SUPPORTED, with attribute-value answers.
const RMRequestRow &RMRequestRowOf(RMRequestKind kind);

}  // namespace dorv_rmf2v
