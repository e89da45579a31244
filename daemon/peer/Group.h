#pragma once
// The group-services bootstrap, made once by the init thread before the central object:
// the controller with the deactivate program and ping responsiveness, the limits, the two
// dispatch threads and the host-membership subscriber.
#include <cstdint>
#include <memory>

#include "daemon/peer/PeerHost.h"
#include "daemon/peer/TOLVASubscriber.h"
#include "platform/gs/GSController.h"

class GsWKThread;

class Group {
 public:
  // `controller` replaces the one made from the installed transport (tests).
  explicit Group(PeerHost &host, std::unique_ptr<dorv_gscl_V1::GSController> controller = nullptr,
                 bool startThreads = true);
  ~Group();
  Group(const Group &) = delete;
  Group &operator=(const Group &) = delete;

  dorv_gscl_V1::GSController *getController() const { return gsctrl_p.get(); }
  TOLVASubscriber *getSubscriber() const { return gssubs_p.get(); }
  int32_t getMaxMsgSize() const { return maxGSMsgSize; }
  int32_t getMaxStateSize() const { return maxGSStateSize; }
  int32_t getMaxGroupNameSize() const { return maxGSGroupNameSize; }

 private:
  // False when group services cannot be used (the daemon then exits with 255).
  bool GSInitialize(std::unique_ptr<dorv_gscl_V1::GSController> controller);
  void subscribeGroup();

  PeerHost &its_Host;
  int32_t maxGSMsgSize = 2048;
  int32_t maxGSStateSize = 256;
  int32_t maxGSGroupNameSize = 32;
  std::unique_ptr<dorv_gscl_V1::GSController> gsctrl_p;
  std::unique_ptr<TOLVASubscriber> gssubs_p;
  std::unique_ptr<GsWKThread> gscallbk1_p, gscallbk2_p;
};

// The group-services bootstrap, made by the init thread before the central object.
extern Group *gpGroup;
