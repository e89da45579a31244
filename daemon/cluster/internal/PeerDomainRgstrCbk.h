#pragma once
// The callback of the registration on the peer domain "VEK.PeerDomain" (selected by the
// cluster's name): it hands every operational quorum state to the peer protocol. Its
// first call counts the start-up's wait bundle down. A domain event telling that the
// configuration resource manager is gone stops the daemon (code 7) for a restart.
#include "daemon/cluster/internal/ClusterErrors.h"
#include "daemon/cluster/internal/ConditionBundle.h"
#include "platform/wqt/RMACCallbacks.h"

class ClusterHost;

class PeerDomainRgstrCbk : public RMACEventCallbackV1 {
 public:
  PeerDomainRgstrCbk(ClusterHost &host, ConditionBundlePtr bundle);
  int handleCallback(RMACResponseBaseV1 *response) override;
  // The error of the first delivery; the asker reads it after its wait.
  cu_error_t *getError() const { return pError.get(); }

 private:
  ClusterHost &its_Host;
  ErrorPtr pError;
  ConditionBundlePtr pCond;
  bool firstTime = true;
};
