/*
 * Copies requests and tells, from the request table's row for a kind, whether it targets a single
 * resource.
 */
#include "platform/rmf/RMRequest.h"

#include "platform/rmf/RMRequestTable.h"

namespace dorv_rmf2v {

// Written out because input is an owning pointer and needs a deep copy. A new member must be added
// here too, or copies silently get its default.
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

bool isResourceRequest(RMRequestKind kind) { return RMRequestRowOf(kind).target == RMRequestTarget::Resource; }

}  // namespace dorv_rmf2v
