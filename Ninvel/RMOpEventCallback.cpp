/*
 * Filters platform events down to OpState values and passes them, with the node id of the
 * reporting resource, to the watching resource. Other responses, failed events and handles without
 * a node id are dropped.
 */
#include "Ninvel/RMOpEventCallback.h"

#include <cstring>

#include "Ninvel/TestRcp.h"

namespace vek_ninvel {

int RMOpEventCallback::handleCallback(RMACResponseBaseV1 *response) {
  auto *eventResponse = dynamic_cast<RMACEventResponseV1 *>(response);
  if (!eventResponse) return 0;
  const mc_event_2_t *event = eventResponse->getEvent();
  if (event->mc_error.mc_errnum != 0) return 0;
  uint64_t nodeId = 0;
  if (cu_get_resource_node_id_1(&event->mc_rsrc_hndl, &nodeId) != 0) return 0;
  for (uint32_t i = 0; i < event->mc_attr_count; ++i) {
    const mc_attribute_t &attr = event->mc_attrs[i];
    // The type is checked before the value is read as u32.
    if (attr.mc_at_name && std::strcmp(attr.mc_at_name, "OpState") == 0 && attr.mc_at_dtype == ZV_UINT32)
      pItsRcp->constituentStateChanged(nodeId, attr.mc_at_value.u32);
  }
  return 0;
}

}  // namespace vek_ninvel
