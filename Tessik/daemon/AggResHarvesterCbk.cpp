/*
 * Passes the handle of each resource newly assigned to a registration on to HarvestAggregate;
 * events with an error or without the new-resource flag are ignored.
 */
#include "Tessik/daemon/AggResHarvesterCbk.h"

#include <cstring>

#include "Tessik/daemon/TessikRmcp.h"

namespace vek_tessik {

int AggResHarvesterCbk::handleCallback(RMACResponseBaseV1 *response) {
  auto *eventResponse = dynamic_cast<RMACEventResponseV1 *>(response);
  if (!eventResponse) return 0;
  const mc_event_2_t *event = eventResponse->getEvent();
  if (!event || event->mc_error.mc_errnum != 0 || !(event->mc_event_flags & MC_EVENT_ASSIGN_NEW_RESOURCE)) return 0;
  for (uint32_t i = 0; i < event->mc_attr_count; ++i) {
    const mc_attribute_t &attr = event->mc_attrs[i];
    // Name, type and pointer are all checked before the handle is dereferenced.
    if (attr.mc_at_name && std::strcmp(attr.mc_at_name, "ResourceHandle") == 0 &&
        attr.mc_at_dtype == ZV_RSRC_HANDLE_PTR && attr.mc_at_value.handle)
      rmcp_->HarvestAggregate(*attr.mc_at_value.handle);
  }
  return 0;
}

}  // namespace vek_tessik
