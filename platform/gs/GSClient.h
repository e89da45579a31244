#pragma once
// What a GSController delivers notifications to: a provider or a subscriber. Each has a
// handle, unique within its controller, by which group services addresses it. The
// controller must outlive its providers and subscribers.
#include <cstdint>

#include "platform/gs/GsTypes.h"

namespace dorv_gscl_V1 {

class GSController;

class GSClient {
 public:
  GSClient(const GSClient &) = delete;
  GSClient &operator=(const GSClient &) = delete;

  uint32_t handle() const { return handle_; }
  GSController &controller() const { return controller_; }

 protected:
  explicit GSClient(GSController &controller);
  virtual ~GSClient();
  // Stops deliveries to this client, waiting for one running on another thread to end.
  // The destructors of the client classes call it first, before their part is gone.
  void stopDeliveries();

 private:
  friend class GSController;
  // Runs the callback that matches the notification; on a dispatch thread, one at a time.
  virtual void deliver(const ha_gs_notification_t &notification) = 0;
  // Group services went away: the client's own form of that news.
  virtual void deliverLoss() = 0;

  GSController &controller_;
  uint32_t handle_;
};

}  // namespace dorv_gscl_V1
