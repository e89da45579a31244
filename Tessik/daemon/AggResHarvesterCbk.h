#pragma once
// The event callback of the harvester: a floating resource newly assigned to a
// registration gets its node list completed.
#include "platform/wqt/RMACCallbacks.h"
#include "platform/wqt/RMACResponses.h"

namespace vek_tessik {

class TessikRmcp;

class AggResHarvesterCbk : public RMACEventCallbackV1 {
 public:
  explicit AggResHarvesterCbk(TessikRmcp *rmcp) : rmcp_(rmcp) {}
  int handleCallback(RMACResponseBaseV1 *response) override;

 private:
  TessikRmcp *rmcp_;
};

// The answers of the harvester's registrations and unregistrations.
class HarvesterRegResponse : public RMACRegistrationResponseV1 {};
class HarvesterUnregResponse : public RMACUnregEventResponseV1 {};

}  // namespace vek_tessik
