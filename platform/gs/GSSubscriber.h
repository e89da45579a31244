#pragma once
// A subscriber of a group's membership (and state value): the first report is the full
// membership (HA_GS_SUBSCRIPTION_MEMBERSHIP), then joins and leaves follow as deltas, as
// the subscription control asks. The host-membership group "HostMembership" follows
// which nodes are up; its provider ids are node number << 16.
#include <cstdint>
#include <string>

#include "platform/gs/GSClient.h"
#include "platform/gs/GsTypes.h"

namespace dorv_gscl_V1 {

class GSSubscriber : public GSClient {
 public:
  GSSubscriber(GSController &controller, const char *groupName, uint32_t control);
  ~GSSubscriber() override;

  virtual int type() const { return 2; }
  const std::string &groupName() const { return groupName_; }

  virtual ha_gs_rc_t subscribeGroup();
  ha_gs_rc_t unsubscribeGroup();

  virtual void subscribeCb(const ha_gs_subscription_notification_t &) {}
  virtual void delayedErrorCb(const ha_gs_delayed_error_notification_t &) {}

 private:
  void deliver(const ha_gs_notification_t &notification) override;
  void deliverLoss() override;

  std::string groupName_;
  uint32_t control_;
};

}  // namespace dorv_gscl_V1
