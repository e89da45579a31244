#pragma once
// The policy's tests through the daemon's own bridge (TOLVA_KARV) with real model objects:
// each plain-value node, group, resource and relationship of a test becomes the daemon's
// Node, RG, Resource and ManagedRelationship beside a state-only central object, and each
// command runs the bridge operation the daemon's queue would call. The bridge's observer
// gives the orders drained in each sequence (before the bridge handles them), the groups'
// states as SetRGState sets them, the engine's trace lines, event vectors and request
// notices. Each group report is checked against the state, quorum and move status the
// bridge set on the daemon's group (findings). The actions the bridge makes are held until
// the test answers them.
//
// A tree given again keeps its model objects except its equivalencies' members, which
// change; a tree no longer given has its model objects undefined, then is deleted in the
// bridge. A group's exclude list goes through the group's own exclude-list code. What the
// daemon refuses before its bridge (a request naming a node it does not know) gives RC_NOGO
// and the trace line "bridge driver: ... refused by the daemon". Not yet driven: an
// equivalency among a group's members is left out of a tree with the trace line
// "bridge driver: ... not driven".
#include <memory>

#include "policy/replay/PolicyDriver.h"

namespace bridge_replay {

std::unique_ptr<PolicyDriver> makeBridgeDriver();

}  // namespace bridge_replay
