#pragma once
// The event callback that tells a floating test resource the operational states of its
// constituents.
#include "platform/wqt/RMACCallbacks.h"

namespace vek_ninvel {

class TestRcp;

class RMOpEventCallback : public RMACEventCallbackV1 {
 public:
  explicit RMOpEventCallback(TestRcp *rcp) : pItsRcp(rcp) {}
  ~RMOpEventCallback() override = default;
  int handleCallback(RMACResponseBaseV1 *response) override;

 private:
  TestRcp *pItsRcp;
};

}  // namespace vek_ninvel
