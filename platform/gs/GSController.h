#pragma once
// The group-services controller of one process: its connection to group services, the
// settings given before initialize (deactivate program, responsiveness), the limits and
// the platform's active version, and the dispatch of notifications to the process's
// providers and subscribers.
//
// dispatch(HA_GS_BLOCKING) may run on several threads at once. Notifications are handed
// out in the order group services sent them, one callback at a time: a thread that has
// taken the next notification waits for the callback before it. Pings are answered by the
// thread that receives them, without waiting, so a long callback does not make the process
// look unresponsive. Threads that dispatch must have returned before the controller is
// destroyed; closing or losing the connection makes them return.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/gs/GsTransport.h"
#include "platform/gs/GsTypes.h"

namespace dorv_gscl_V1 {

class GSClient;

class GSController {
 public:
  // Reaches group services through the installed transport factory at initialize.
  explicit GSController(uint32_t options);
  // Reaches group services through the given transport (tests, or a caller that has one).
  GSController(uint32_t options, std::unique_ptr<dorv_gs::ClientTransport> transport);
  virtual ~GSController();
  GSController(const GSController &) = delete;
  GSController &operator=(const GSController &) = delete;

  // Settings taken by initialize; changing them later answers HA_GS_EXISTS.
  ha_gs_rc_t setDeactivatePath(const char *path);
  ha_gs_rc_t setResponsiveness(const ha_gs_responsiveness_t &responsiveness);

  // Connects and registers this process. HA_GS_CONNECT_FAILED when group services cannot
  // be reached; HA_GS_EXISTS when already initialised.
  virtual ha_gs_rc_t initialize();

  // The limits of group services: message 2048, state value 256, group name 32 bytes.
  ha_gs_rc_t getLimits(ha_gs_limits_t &limits) const;
  // The cluster platform's active version, one byte per level (2.4.1.4 is 0x02040104).
  ha_gs_rc_t getActiveVersion(uint32_t &version);

  // Handles one notification. HA_GS_BLOCKING waits for it; HA_GS_NON_BLOCKING is not
  // supported (HA_GS_NOT_SUPPORTED). After the connection is lost, every provider and
  // subscriber is told once (HA_GS_GROUP_SERVICES_HAS_DIED_HORRIBLY,
  // HA_GS_SUBSCRIPTION_GS_HAS_DIED) and later calls answer HA_GS_NOT_OK.
  ha_gs_rc_t dispatch(ha_gs_dispatch_flag_t flag);

  uint32_t options() const { return options_; }

  // A request on behalf of a provider or subscriber; HA_GS_NO_INIT before initialize.
  dorv_gs::Reply call(const dorv_gs::Request &request);

 private:
  friend class GSClient;
  uint32_t attach(GSClient *client);
  void detach(GSClient *client);
  void deliverInTurn(uint64_t ticket, const ha_gs_notification_t *notification);

  const uint32_t options_;
  std::unique_ptr<dorv_gs::ClientTransport> transport_;  // set before initialize ends

  std::mutex settingsMutex_;  // guards the settings and initialized_
  std::string deactivatePath_;
  ha_gs_responsiveness_t responsiveness_;
  bool initialized_ = false;

  std::mutex receiveMutex_;  // one receiver at a time; guards nextTicket_ and lost_
  uint64_t nextTicket_ = 0;
  bool lost_ = false;

  std::mutex turnMutex_;  // guards servingTicket_, clients_, busy_, busyThread_
  std::condition_variable turnChanged_;
  uint64_t servingTicket_ = 0;
  std::map<uint32_t, GSClient *> clients_;
  uint32_t nextHandle_ = 1;
  GSClient *busy_ = nullptr;  // the client whose callback runs
  std::thread::id busyThread_;
};

}  // namespace dorv_gscl_V1
