#pragma once
// A member policy of a move group: the member's base preference, its adjustment and the
// systems it runs on. The group owns its member policies; a policy may exist for an id
// that is not (yet) a member.
#include <cstdint>

#include "engine/foundation/ZelClassPool.h"
#include "engine/foundation/ZelImmStr.h"
#include "engine/foundation/ZelPart.h"

class ZelMoveGroup;

class ZelMoveGroupMemberPolicy
    : public ZelGlobClassPool<ZelPart::Structure, ZelMoveGroupMemberPolicy, 512>::Element {
 public:
  // Registers itself with the group.
  ZelMoveGroupMemberPolicy(ZelImmStr::Handle *memberId, std::int32_t pref, std::int32_t prefAdj,
                           const char *systems, ZelMoveGroup *group);
  ZelMoveGroupMemberPolicy(const ZelMoveGroupMemberPolicy &) = delete;
  ZelMoveGroupMemberPolicy &operator=(const ZelMoveGroupMemberPolicy &) = delete;

  const ZelImmStr &getId() const { return iv_strId; }
  std::int32_t getPref() const { return iv_nPref; }
  void setPref(std::int32_t pref) { iv_nPref = pref; }
  std::int32_t getPrefAdj() const { return iv_nPrefAdj; }
  void setPrefAdj(std::int32_t prefAdj) { iv_nPrefAdj = prefAdj; }
  // The preference and its adjustment added, held to the range of a signed 32-bit number.
  std::int32_t getAdjPref() const;
  const ZelImmStr &getSystems() const { return iv_strSystems; }
  // Interns the text; an empty or null text leaves no systems.
  void setSystems(const char *systems);
  ZelMoveGroup *getMoveGroup() const { return iv_pMoveGroup; }

 private:
  ZelImmStr iv_strId;
  std::int32_t iv_nPref;
  std::int32_t iv_nPrefAdj;
  ZelImmStr iv_strSystems;
  ZelMoveGroup *iv_pMoveGroup;
};
