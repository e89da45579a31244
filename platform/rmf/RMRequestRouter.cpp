#include "platform/rmf/RMRequestRouter.h"

namespace dorv_rmf2v {
namespace {
RMAnswerKind errorAnswerKind(RMRequestKind kind) {
  switch (kind) {
    case RMRequestKind::DefineResource:
    case RMRequestKind::UndefineResources:
    case RMRequestKind::EnumerateResources:
    case RMRequestKind::ValidateResourceHandles:
      return RMAnswerKind::Handle;
    case RMRequestKind::SetClassAttributeValues:
    case RMRequestKind::SetAttributeValues:
      return RMAnswerKind::AttributeId;
    case RMRequestKind::InvokeClassAction:
    case RMRequestKind::InvokeAction:
      return RMAnswerKind::Action;
    case RMRequestKind::Online:
    case RMRequestKind::Offline:
    case RMRequestKind::Reset:
    case RMRequestKind::RefreshConfig:
      return RMAnswerKind::Simple;
    default:
      return RMAnswerKind::AttributeValue;
  }
}
}  // namespace

void RMAnswerRequestError(const RMRequest &request, RMReplySink &sink, RMErrorPtr error) {
  RMAnswer answer;
  answer.kind = errorAnswerKind(request.kind);
  answer.attributeId = request.ids.empty() ? 0 : request.ids.front();
  answer.error = std::move(error);
  sink.answer(std::move(answer));
  sink.complete();
}

}  // namespace dorv_rmf2v
