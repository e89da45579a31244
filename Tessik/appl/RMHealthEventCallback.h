#pragma once
// The event callback that gives a floating application the HealthState its constituents
// report.
#include "platform/wqt/RMACCallbacks.h"

namespace vek_tessik {

class ApplicationRcp;

class RMHealthEventCallback : public RMACEventCallbackV1 {
 public:
  explicit RMHealthEventCallback(ApplicationRcp *rcp) : rcp_(rcp) {}
  int handleCallback(RMACResponseBaseV1 *response) override;

 private:
  ApplicationRcp *rcp_;
};

}  // namespace vek_tessik
