#include "platform/rmf/RMRequest.h"

namespace dorv_rmf2v {

RMRequest::RMRequest(const RMRequest &other)
    : kind(other.kind),
      className(other.className),
      handles(other.handles),
      values(other.values),
      ids(other.ids),
      select(other.select),
      hasSelect(other.hasSelect),
      actionId(other.actionId),
      input(RMCopySd(other.input.get())),
      options(other.options),
      client(other.client),
      hops(other.hops),
      check(other.check) {}

bool isResourceRequest(RMRequestKind kind) {
  switch (kind) {
    case RMRequestKind::GetAttributeValues:
    case RMRequestKind::SetAttributeValues:
    case RMRequestKind::InvokeAction:
    case RMRequestKind::EnableResourceNotification:
    case RMRequestKind::DisableResourceNotification:
    case RMRequestKind::StartMonitoringResourceAttrs:
    case RMRequestKind::StopMonitoringResourceAttrs:
    case RMRequestKind::Online:
    case RMRequestKind::Offline:
    case RMRequestKind::Reset:
      return true;
    default:
      return false;
  }
}

}  // namespace dorv_rmf2v
