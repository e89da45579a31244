#pragma once
// What nodes need of the peer protocol and the start-up that the central object does not
// offer itself: the status text, the node join and leave work of the daemon, the
// provider's registrations and the host-membership subscriber, and the installed version.
// The daemon installs its implementation with setModelHost; without one these steps are
// skipped (traced).
#include <cstdint>

class Node;

class ModelHost {
 public:
  virtual ~ModelHost() = default;

  virtual void postStatus() = 0;
  // TOLVA::nodeJoin and TOLVA::nodeLeave.
  virtual void nodeJoin(Node *node) = 0;
  virtual void nodeLeave(Node *node) = 0;
  // Provider::findReg with remove true, and Provider::UnRegister.
  virtual void providerForgetRegistration(uint32_t nodeNum) = 0;
  virtual void providerUnRegister(uint32_t nodeNum) = 0;
  // TOLVASubscriber::nodeUnRegister.
  virtual void subscriberNodeUnRegister(uint32_t nodeNum) = 0;
  // TOLVAMigration::getTOLVAInstallVersionNum.
  virtual uint32_t getTOLVAInstallVersionNum() = 0;
};

void setModelHost(ModelHost *host);
ModelHost *getModelHost();
