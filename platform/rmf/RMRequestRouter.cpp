/*
 * Ends a request with a single error answer of the kind its table row names, carrying its first
 * attribute id, or 0 without ids.
 */
#include "platform/rmf/RMRequestRouter.h"

#include "platform/rmf/RMRequestTable.h"

namespace dorv_rmf2v {

void RMAnswerRequestError(const RMRequest &request, RMReplySink &sink, RMErrorPtr error) {
  RMAnswer answer;
  answer.kind = RMRequestRowOf(request.kind).answer;
  answer.attributeId = request.ids.empty() ? 0 : request.ids.front();
  answer.error = std::move(error);
  sink.answer(std::move(answer));
  sink.complete();
}

}  // namespace dorv_rmf2v
