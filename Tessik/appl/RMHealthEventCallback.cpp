/*
 * Picks the HealthState out of an event and hands it to the application's control point; responses
 * of another type, events with an error and events without that attribute change nothing.
 */
#include "Tessik/appl/RMHealthEventCallback.h"

#include <cstring>

#include "Tessik/appl/ApplicationRcp.h"
#include "platform/wqt/RMACResponses.h"

namespace vek_tessik {

int RMHealthEventCallback::handleCallback(RMACResponseBaseV1 *response) {
  auto *eventResponse = dynamic_cast<RMACEventResponseV1 *>(response);
  if (!eventResponse) return 0;
  const mc_event_2_t *event = eventResponse->getEvent();
  if (!event || event->mc_error.mc_errnum != 0) return 0;
  for (uint32_t i = 0; i < event->mc_attr_count; ++i) {
    const mc_attribute_t &attr = event->mc_attrs[i];
    // The type is checked before the union is read, so a HealthState of another type is passed
    // over.
    if (attr.mc_at_name && std::strcmp(attr.mc_at_name, "HealthState") == 0 && attr.mc_at_dtype == ZV_UINT32) {
      rcp_->setHealthState(attr.mc_at_value.u32);
      break;
    }
  }
  return 0;
}

}  // namespace vek_tessik
