#pragma once
// The rule that decides which side of a partition keeps its groups when the sides join
// again: the side with the most nodes up; on a tie, the side holding the lowest node
// number that is up. Sides without a node up tie at none; the first of them wins when no
// side has a node up. Group services and dorvd's cluster both decide by it.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace dorv_gs {

// The index of the winning side, given the numbers of the nodes up on each side (at least
// one side).
size_t healWinner(const std::vector<std::vector<uint32_t>> &upNodesBySide);

}  // namespace dorv_gs
