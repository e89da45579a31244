#pragma once
// Responses to the daemon's event registrations and to the query of the node class's
// quorum type. Each counts slot 0 of its batch's wait bundle down once, doing its work
// under the bundle's mutex; an answer to an abandoned bundle is dropped.
#include "daemon/cluster/internal/ClusterErrors.h"
#include "daemon/cluster/internal/ConditionBundle.h"
#include "platform/wqt/RMACResponses.h"

class ClusterHost;
class ResBase;
class VerificationCount;

// Every event registration of the daemon. A refused registration marks pRsrc invalid and
// counts the verification down, since its callback will never do so.
class EvntRgstrResp : public RMACRegistrationResponseV1 {
 public:
  // `verification` counts the refusal down (none: nothing counts).
  EvntRgstrResp(VerificationCount *verification, ConditionBundlePtr bundle);
  ~EvntRgstrResp() override;
  int processResponse() override;

  void setRsrc(ResBase *rsrc) { pRsrc = rsrc; }
  cu_error_t *getError() const { return pError.get(); }
  mc_registration_id_t getRegID() const { return id; }
  // Whether the platform refused the registration (the refusal's error is not kept).
  bool refused() const { return refused_; }

 private:
  ResBase *pRsrc = nullptr;
  VerificationCount *its_Verification;
  ErrorPtr pError;
  ConditionBundlePtr pCond;
  mc_registration_id_t id = 0;
  bool refused_ = false;
};

class PeerDomainEvntRgstrResp : public RMACRegistrationResponseV1 {
 public:
  explicit PeerDomainEvntRgstrResp(ConditionBundlePtr bundle);
  int processResponse() override;
  cu_error_t *getError() const { return pError.get(); }
  mc_registration_id_t getRegID() const { return id; }

 private:
  ErrorPtr pError;
  ConditionBundlePtr pCond;
  mc_registration_id_t id = 0;
};

// Sets the daemon's quorum type from the class attribute "QuorumType"; a failed
// query sets NORMAL_MODE.
class QuorumTypeEvntRgstrResp : public RMACQueryResourceClassResponseV1 {
 public:
  QuorumTypeEvntRgstrResp(ClusterHost &host, ConditionBundlePtr bundle);
  int processResponse() override;
  cu_error_t *getError() const { return pError.get(); }

 private:
  ClusterHost &its_Host;
  ErrorPtr pError;
  ConditionBundlePtr pCond;
};
