#pragma once
// The central object as the resource model needs it beyond its own operations: the status
// text, node join and leave, the provider's and the subscriber's registrations, and the
// installed version.
#include "daemon/model/ModelHost.h"

class TOLVA;

class TOLVAModelHost : public ModelHost {
 public:
  explicit TOLVAModelHost(TOLVA &tolva) : tolva_(tolva) {}

  void postStatus() override;
  void nodeJoin(Node *node) override;
  void nodeLeave(Node *node) override;
  void providerForgetRegistration(uint32_t nodeNum) override;
  void providerUnRegister(uint32_t nodeNum) override;
  void subscriberNodeUnRegister(uint32_t nodeNum) override;
  uint32_t getTOLVAInstallVersionNum() override;

 private:
  TOLVA &tolva_;
};
