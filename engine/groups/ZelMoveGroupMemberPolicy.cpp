/*
 * Builds a move group's member policy, enters it into the group and adds up its preference.
 */
#include "engine/groups/ZelMoveGroupMemberPolicy.h"

#include "engine/groups/ZelGroupArithmetic.h"
#include "engine/groups/ZelMoveGroup.h"
#include "engine/model/ZelStructure.h"

ZelMoveGroupMemberPolicy::ZelMoveGroupMemberPolicy(ZelImmStr::Handle *memberId, std::int32_t pref,
                                                   std::int32_t prefAdj, const char *systems, ZelMoveGroup *group)
    : iv_strId(memberId), iv_nPref(pref), iv_nPrefAdj(prefAdj), iv_pMoveGroup(group) {
  setSystems(systems);
  // Comes last because the group reads the id and may hand the policy to the member's link at
  // once.
  group->registerGroupMemberPolicy(this);
}

std::int32_t ZelMoveGroupMemberPolicy::getAdjPref() const {
  // Added in 64 bits, so 2147483647 plus 1 is held at 2147483647 and cannot wrap.
  return zelClampToInt32(static_cast<std::int64_t>(iv_nPref) + iv_nPrefAdj);
}

void ZelMoveGroupMemberPolicy::setSystems(const char *systems) {
  iv_strSystems.setText(systems != nullptr && *systems != '\0' ? systems : nullptr,
                        ZelStructure::current->dictionary());
}
