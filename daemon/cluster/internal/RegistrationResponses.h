#pragma once
// Responses to the daemon's event registrations and to the query of the node class's
// quorum type. Each counts slot 0 of its batch's wait bundle down once, doing its work
// under the bundle's mutex; an answer to an abandoned bundle is dropped.
#include <functional>
#include <string>

#include "daemon/cluster/internal/ClusterErrors.h"
#include "daemon/cluster/internal/ConditionBundle.h"
#include "platform/wqt/RMACResponses.h"

class ClusterHost;
class ResBase;
class VerificationCount;

// Every event registration of the daemon. A refused registration marks pRsrc invalid and
// counts the verification down, since its callback will never do so; in a registration
// batch it also counts down for its callback's first call, which will never come.
class EvntRgstrResp : public RMACRegistrationResponseV1 {
 public:
  // `verification` counts the refusal down (none: nothing counts). `forCallback`: a
  // refusal counts the bundle down for the callback too.
  EvntRgstrResp(VerificationCount *verification, ConditionBundlePtr bundle, bool forCallback = false);
  ~EvntRgstrResp() override;
  int processResponse() override;

  void setRsrc(ResBase *rsrc) { pRsrc = rsrc; }
  cu_error_t *getError() const { return pError.get(); }
  mc_registration_id_t getRegID() const { return id; }
  // Whether the platform refused the registration (the refusal's error is not kept), and
  // the platform's message of the refusal.
  bool refused() const { return refused_; }
  bool answered() const { return answered_; }
  const std::string &refusalText() const { return refusal_; }
  // A registration that takes after its asker gave up is handed, with its id, to
  // `cancel`, so that it does not stay in force for nobody.
  void cancelIfLate(std::function<void(mc_registration_id_t)> cancel) { lateCancel_ = std::move(cancel); }

 private:
  ResBase *pRsrc = nullptr;
  VerificationCount *its_Verification;
  ErrorPtr pError;
  ConditionBundlePtr pCond;
  mc_registration_id_t id = 0;
  bool refused_ = false;
  bool answered_ = false;
  bool forCallback_;
  std::string refusal_;
  std::function<void(mc_registration_id_t)> lateCancel_;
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
