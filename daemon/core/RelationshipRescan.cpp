#include "daemon/core/RelationshipRescan.h"

#include <atomic>

#include "daemon/core/internal/ManagedRelationshipRccp.h"
#include "daemon/core/internal/OmbrelRmcp.h"
#include "daemon/support/OmbrelTrace.h"

namespace {
std::atomic<unsigned> requests{0};
}

void requestRelationshipRescan() {
  requests.fetch_add(1);
  traceInfo(1, "Relationship rescan requested");
  if (pRmcp == nullptr) return;
  if (auto *relationships = dynamic_cast<ManagedRelationshipRccp *>(pRmcp->findRccp("VEK.ManagedRelationship")))
    relationships->createRsrc(false);
}

unsigned relationshipRescanRequests() { return requests.load(); }
