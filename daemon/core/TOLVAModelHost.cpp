#include "daemon/core/TOLVAModelHost.h"

#include "daemon/core/StatusText.h"
#include "daemon/core/TOLVA.h"
#include "daemon/peer/TOLVAMigration.h"

void TOLVAModelHost::postStatus() { ::postStatus(); }

void TOLVAModelHost::nodeJoin(Node *node) { tolva_.nodeJoin(node); }

void TOLVAModelHost::nodeLeave(Node *node) { tolva_.nodeLeave(node); }

void TOLVAModelHost::providerForgetRegistration(uint32_t nodeNum) { tolva_.providerUnRegister(nodeNum); }

void TOLVAModelHost::providerUnRegister(uint32_t nodeNum) { tolva_.providerUnRegister(nodeNum); }

void TOLVAModelHost::subscriberNodeUnRegister(uint32_t nodeNum) { tolva_.subscriberNodeUnRegister(nodeNum); }

uint32_t TOLVAModelHost::getTOLVAInstallVersionNum() {
  return gpTOLVAMigration ? gpTOLVAMigration->getTOLVAInstallVersionNum() : TOLVA_INSTALLED_VN;
}
