#pragma once
// The managed relationships loaded again once a managed resource's registration retry has
// loaded its row, so that relationships naming that resource find it: the relationship
// class's rescan of the rows whose source was not known. Each request is traced and counted.

void requestRelationshipRescan();
// How many rescans were requested in this process.
unsigned relationshipRescans();
