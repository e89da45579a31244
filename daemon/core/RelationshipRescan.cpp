#include "daemon/core/RelationshipRescan.h"

#include "daemon/core/internal/ManagedRelationshipRccp.h"
#include "daemon/core/internal/OmbrelRmcp.h"
#include "daemon/support/OmbrelTrace.h"

void requestRelationshipRescan() {
  traceInfo(1, "Relationship rescan requested");
  if (pRmcp == nullptr) return;
  if (auto *relationships = dynamic_cast<ManagedRelationshipRccp *>(pRmcp->findRccp("VEK.ManagedRelationship")))
    relationships->createRsrc(false);
}
