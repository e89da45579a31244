/*
 * Picks the winner in one pass, replacing the best side so far only with a strictly better one:
 * for sides {4}, {2} and {}, index 1 wins.
 */
#include "platform/gs/HealRule.h"

#include <algorithm>

namespace dorv_gs {

size_t healWinner(const std::vector<std::vector<uint32_t>> &upNodesBySide) {
  auto lowest = [](const std::vector<uint32_t> &nodes) {
    return nodes.empty() ? UINT32_MAX : *std::min_element(nodes.begin(), nodes.end());
  };
  size_t winner = 0;
  for (size_t side = 1; side < upNodesBySide.size(); ++side) {
    const std::vector<uint32_t> &s = upNodesBySide[side], &best = upNodesBySide[winner];
    if (s.size() > best.size() || (s.size() == best.size() && lowest(s) < lowest(best))) winner = side;
  }
  return winner;
}

}  // namespace dorv_gs
