#include "daemon/core/RelationshipRescan.h"

#include <atomic>

#include "daemon/core/internal/ManagedRelationshipRccp.h"
#include "daemon/core/internal/OmbrelRmcp.h"
#include "daemon/support/OmbrelTrace.h"

namespace {

std::atomic<unsigned> rescans{0};

}  // namespace

void requestRelationshipRescan() {
  traceInfo(1, "Relationship rescan requested");
  ++rescans;
  if (pRmcp == nullptr) return;
  if (auto *relationships = dynamic_cast<ManagedRelationshipRccp *>(pRmcp->findRccp("VEK.ManagedRelationship")))
    relationships->createRsrc(false);
}

unsigned relationshipRescans() { return rescans.load(); }
