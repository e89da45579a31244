#pragma once
// The default node equivalency "defaultNodeList" whose members are every node of the peer
// domain: made by the start-up, kept by the central object, released with it.
#include "daemon/model/Equivalency.h"

// A new default node equivalency: member class "VEK.PeerNode", without handle, select
// string, members or control point, minimum 1, the daemon's own object. The caller keeps it.
Equivalency *makeDefaultNodeList(ModelHost &host);

// Lets the list's members go and releases it (its nodes must still exist).
void releaseDefaultNodeList(Equivalency *list);
