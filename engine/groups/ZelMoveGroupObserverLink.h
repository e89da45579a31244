#pragma once
// The observer link of a move group's member: the member's adjusted preference of the
// last evaluation, its observed status as the group last saw it, its member policy, and
// while the link heads a preference level of the group's selection, the selected links of
// that level (itself first).
#include <cstdint>

#include "engine/foundation/ZelListFor.h"
#include "engine/groups/ZelMoveGroupMemberPolicy.h"
#include "engine/groups/ZelResourceGroupLinks.h"

class ZelMoveGroupObserverLink
    : public ZelResourceGroup::GroupObserverLink,
      public ZelListFor<ZelMoveGroupObserverLink, ZelMoveGroupObserverLink>::Element,
      public ZelGlobClassPool<ZelPart::Structure, ZelMoveGroupObserverLink, 512>::Element {
 public:
  using Pool = ZelGlobClassPool<ZelPart::Structure, ZelMoveGroupObserverLink, 512>::Element;
  using SelectionList = ZelListFor<ZelMoveGroupObserverLink, ZelMoveGroupObserverLink>;
  using Pool::operator new;
  using Pool::operator delete;

  class Factory : public ZelResourceGroup::GroupObserverLink::Factory {
   public:
    ZelAgent::Link *newLink(ZelAgent::RoleLinks *roleLinks, ZelResource *member) override;
    ZelAgent::Link *newLink(ZelAgent::RoleLinks *roleLinks, ZelResource *member, ZelMoveGroupMemberPolicy *policy);
    void deleteLink(ZelAgent::Link *link) override;
  };
  static inline Factory cv_factory;

  ZelMoveGroupObserverLink(ZelAgent::RoleLinks *roleLinks, ZelResource *member, ZelMoveGroupMemberPolicy *policy);
  ~ZelMoveGroupObserverLink() override;
  ZelAgent::Link::Factory *getFactory() const override { return &cv_factory; }

  std::int32_t getAdjPref() const { return iv_nAdjPref; }
  void setAdjPref(std::int32_t adjPref) { iv_nAdjPref = adjPref; }
  std::uint32_t getObservedStatus() const { return iv_observedStatus; }
  ZelMoveGroupMemberPolicy *getGroupMemberPolicy() const { return iv_pGroupMemberPolicy; }
  void setGroupMemberPolicy(ZelMoveGroupMemberPolicy *policy) { iv_pGroupMemberPolicy = policy; }
  // No policy, or a policy whose preference and adjustment add up to 0: no votes.
  bool isPassive() const;
  bool hasSystemsAvoided() const;
  bool hasSystemsExcluded() const;
  // The member's status as it is now; a preferred, selected member that fails puts the
  // group into recovery mode.
  void statusChanged(ZelMoveGroup *group);

  // The selection.
  bool isSelected() const { return SelectionList::Element::isInList(); }
  void deselect();
  void addSelectedMember(ZelMoveGroupObserverLink *link) { iv_collForSelectedMembers.addAsLast(link); }
  // Takes the last link out of this link's list; whether the list is empty now.
  bool removeSelectedMember();
  void resetSelection();
  unsigned numberOfSelectedMembers() const;

 private:
  ZelMoveGroup *getMoveGroup() const;

  std::int32_t iv_nAdjPref = 0;
  std::uint32_t iv_observedStatus;
  ZelMoveGroupMemberPolicy *iv_pGroupMemberPolicy;
  SelectionList iv_collForSelectedMembers;
};
