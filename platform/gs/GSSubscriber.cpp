/*
 * Subscribes to a group by name and passes its reports to subscribeCb. Requests carry the client's
 * handle, by which later reports and unsubscribeGroup find the subscription. The return codes only
 * answer the request; reports come separately on dispatch threads.
 */
#include "platform/gs/GSSubscriber.h"

#include "platform/gs/GSController.h"

namespace dorv_gscl_V1 {

using dorv_gs::Request;
using dorv_gs::RequestKind;

GSSubscriber::GSSubscriber(GSController &controller, const char *groupName, uint32_t control)
    : GSClient(controller), groupName_(groupName ? groupName : ""), control_(control) {}

// Ends deliveries while the subscriber's overrides still exist.
GSSubscriber::~GSSubscriber() { stopDeliveries(); }

ha_gs_rc_t GSSubscriber::subscribeGroup() {
  Request r;
  r.kind = RequestKind::Subscribe;
  r.handle = handle();
  r.attributes.gs_group_name = groupName_;
  r.subscription_control = control_;
  return static_cast<ha_gs_rc_t>(controller().call(r).rc);
}

ha_gs_rc_t GSSubscriber::unsubscribeGroup() {
  Request r;
  r.kind = RequestKind::Unsubscribe;
  r.handle = handle();
  return static_cast<ha_gs_rc_t>(controller().call(r).rc);
}

void GSSubscriber::deliver(const ha_gs_notification_t &n) {
  // Other notification types are dropped without a callback.
  if (n.gs_notification_type == HA_GS_SUBSCRIPTION_NOTIFICATION)
    subscribeCb(n);
  else if (n.gs_notification_type == HA_GS_DELAYED_ERROR_NOTIFICATION)
    delayedErrorCb(n);
}

// Builds the loss report locally, in the form of an ordinary subscription report, so subscribeCb
// must check gs_subscription_type before reading a membership.
void GSSubscriber::deliverLoss() {
  ha_gs_notification_t n;
  n.gs_notification_type = HA_GS_SUBSCRIPTION_NOTIFICATION;
  n.gs_request_type = HA_GS_SUBSCRIPTION;
  n.gs_handle = handle();
  n.gs_subscription_type = HA_GS_SUBSCRIPTION_GS_HAS_DIED;
  subscribeCb(n);
}

}  // namespace dorv_gscl_V1
