/*
 * Turns the four target policies into member counts. setGroupPolicy() stores the raw values, which
 * queryGroupPolicy() reports unchanged; the adjust methods work out the counts on each call, so
 * they follow the number of members.
 */
#include "engine/groups/ZelServerGroup.h"

#include <algorithm>
#include <string>

#include "engine/groups/ZelGroupPolicyText.h"

// With a limit of 5, target 0 and adjustment -1 give 4, target -2 gives 3, and target -9 is raised
// to 1. The adjustment comes after that minimum, so it can still bring the result to 0. The test
// for no target must precede the one for negatives.
std::uint32_t ZelServerGroup::adjustTarget(std::int32_t target, std::int32_t adjustment, std::uint32_t limit) {
  const std::int64_t all = limit;
  std::int64_t base;
  if (target == 0)
    base = all;
  else if (target == cv_nNoTarget)
    base = 0;
  else if (target < 0)
    base = std::max<std::int64_t>(all + target, 1);
  else
    base = target;
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(base + adjustment, 0, all));
}

std::uint32_t ZelServerGroup::adjustAvailTarget(std::uint32_t numberOfMembers) {
  return adjustTarget(iv_nAvailTarget, iv_nAvailTargetAdj, numberOfMembers);
}

// The limit is the adjusted availability target, so target 0 means all members asked up, not all
// members.
std::uint32_t ZelServerGroup::adjustSatisTarget() {
  return adjustTarget(iv_nSatisTarget, iv_nSatisTargetAdj, getAdjAvailTarget());
}

int ZelServerGroup::setGroupPolicy(const char *policy) {
  // The move group tries first; only a policy it refuses is parsed here.
  if (ZelMoveGroup::setGroupPolicy(policy) != 0) return 1;
  ZelGroupPolicyText text;
  if (!text.parse(policy, ZelGroupPolicyText::valueStrippedLeading)) return 0;
  std::int32_t *field = nullptr;
  if (text.key == "AVTGT")
    field = &iv_nAvailTarget;
  else if (text.key == "AVTGTADJ")
    field = &iv_nAvailTargetAdj;
  else if (text.key == "SATTGT")
    field = &iv_nSatisTarget;
  else if (text.key == "SATTGTADJ")
    field = &iv_nSatisTargetAdj;
  else
    return 0;
  *field = text.valueAsInt();
  queueForEvaluation();
  return 1;
}

void ZelServerGroup::queryGroupPolicy(Table &table) const {
  ZelMoveGroup::queryGroupPolicy(table);
  const std::pair<const char *, std::int32_t> targets[] = {{"AVTGT = ", iv_nAvailTarget},
                                                           {"AVTGTADJ = ", iv_nAvailTargetAdj},
                                                           {"SATTGT = ", iv_nSatisTarget},
                                                           {"SATTGTADJ = ", iv_nSatisTargetAdj}};
  for (const auto &[label, value] : targets) {
    table.addBlock();
    table.setData(0xC031, (label + std::to_string(value)).c_str());
  }
}
