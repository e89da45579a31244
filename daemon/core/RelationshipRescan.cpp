#include "daemon/core/RelationshipRescan.h"

#include "daemon/support/OmbrelTrace.h"

OffRoadHook hookRelationshipRescan("ManagedRelationshipRccp::createRsrc");

void requestRelationshipRescan() {
  traceInfo(1, "Relationship rescan requested");
  hookRelationshipRescan.call(nullptr);
}
