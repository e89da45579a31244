/*
 * Carries a control point's answers to the request's sink and makes sure the request ends once.
 * The typed operations fill an RMAnswer and pass it to send, which drops it unless the state is
 * still Open. Completing and redirecting both go through close, so whichever comes first wins and
 * the other returns -1.
 */
#include "platform/rmf/RMResponse.h"

namespace dorv_rmf2v {

RMResponse::RMResponse(RMAnswerKind errorKind, Source request, Sink sink, RMRequestRouter *router)
    : errorKind_(errorKind), request_(std::move(request)), sink_(std::move(sink)), router_(router) {}

RMResponse::~RMResponse() {
  if (isOpen()) {
    RMErrorPtr gone = RMCommonError(RM_ERR_RM_GONE);
    errorResponse(gone.get());
  }
}

// The lock is held across the sink's call, so close cannot slip in between the check and the
// answer. A sink must not call back into this response from answer, as it would wait for its own
// lock.
void RMResponse::send(RMAnswer answer) {
  dorv_base::MutexLock lock(sendMutex_);
  if (state_.load() == Open) sink_->answer(std::move(answer));
}

// Waits for an answer in progress, then leaves Open at most once. The callers can therefore use
// the sink after it without the lock.
bool RMResponse::close(State to) {
  dorv_base::MutexLock lock(sendMutex_);
  int open = Open;
  return state_.compare_exchange_strong(open, to);
}

int RMResponse::responseComplete() {
  if (!close(Completed)) return -1;
  sink_->complete();
  return 0;
}

int RMResponse::redirectResponse(uint64_t nodeId) {
  if (!close(Redirected)) return -1;
  if (router_) {
    RMRequest copy(*request_);
    // The shared request is const, so the hop is counted in a copy: a request that arrived with
    // hops 0 is forwarded with 1.
    ++copy.hops;
    router_->forward(nodeId, std::move(copy), sink_);
  } else {
    // Goes straight to the sink, because the response is already closed and send would drop the
    // error.
    RMAnswerRequestError(*request_, *sink_, RMCommonError(RM_ERR_NODE_DOWN));
  }
  return 0;
}

int RMResponse::sendError(RMAnswerKind kind, int32_t attributeId, const cu_error_t *error) {
  RMAnswer answer;
  answer.kind = kind;
  answer.attributeId = attributeId;
  answer.error = RMCopyError(error);
  send(std::move(answer));
  return 0;
}

void RMResponse::errorResponse(const cu_error_t *error) {
  // The error names the first attribute id of the request: for ids {5, 7} a single answer with id
  // 5 is sent, not one for each.
  sendError(errorKind_, request_->ids.empty() ? 0 : request_->ids.front(), error);
  responseComplete();
}

int RMHandleResponse::handleResponse(const zv_resource_handle_t *handle, const cu_error_t *error) {
  RMAnswer answer;
  answer.kind = RMAnswerKind::Handle;
  if (handle) answer.handle = *handle;
  answer.error = RMCopyError(error);
  send(std::move(answer));
  return 0;
}

int RMAttributeValueResponse::attributeValueResponse(const rm_attribute_value_t *values, uint32_t count) {
  RMAnswer answer;
  answer.kind = RMAnswerKind::AttributeValue;
  answer.values = RMAttrList(values, count);
  // An empty list is still sent as an answer, with the attribute id left at its default.
  if (count) answer.attributeId = values[0].attribute_id;
  send(std::move(answer));
  return 0;
}

int RMAttributeValueResponse::attributeValueErrorResponse(int32_t attributeId, const cu_error_t *error) {
  return sendError(RMAnswerKind::AttributeValue, attributeId, error);
}

int RMAttributeIdResponse::attributeIdResponse(int32_t attributeId, const cu_error_t *error) {
  return sendError(RMAnswerKind::AttributeId, attributeId, error);
}

int RMActionResponse::actionResponse(const zv_structured_data_t *output) {
  RMAnswer answer;
  answer.kind = RMAnswerKind::Action;
  answer.output = RMCopySd(output);
  send(std::move(answer));
  return 0;
}

int RMActionResponse::actionErrorResponse(const cu_error_t *error) {
  return sendError(RMAnswerKind::Action, -1, error);
}

int RMSimpleResponse::simpleResponse(const cu_error_t *error) { return sendError(RMAnswerKind::Simple, -1, error); }

}  // namespace dorv_rmf2v
