#pragma once
// What an online order would start against the placement rules, judged on the engine's
// state when the order is harvested: a constituent of a floating resource while another
// constituent of it is active or has an online outstanding; a resource on a node where a
// resource or group it is anti-collocated with (without a condition, in either direction,
// also through its floating resource and its groups) is active; a resource away from the
// node where a fixed or floating resource it is collocated with (without a condition,
// directly or through "DependsOn") is active. A group is active on a node when a member
// is; an online outstanding counts as active.
#include <string>
#include <vector>

#include "engine/facade/Zel_KARVE.h"

namespace bridge_replay {

// One line per conflict of an online of `resource` (an engine name), naming the partner.
std::vector<std::string> placementConflicts(Zel_KARVE &facade, const std::string &resource);

}  // namespace bridge_replay
