#pragma once
// The Tolva group, the type of the daemon's own resource groups. Besides its members
// ("HasMember") it observes the members the binder placed in it ("bind/HasMember") and its
// alternatives ("HasAlternative"). Its status comes from the members by a variant of the
// basic table, or from the bound members alone when it has no "HasMember" members; an
// alternative that is up makes it report Problem. Its desired status goes to its
// "HasMember" members only.
#include "engine/groups/ZelVotePassingGroup.h"

class ZelTolvaGroup : public ZelVotePassingGroup {
 public:
  using ZelVotePassingGroup::ZelVotePassingGroup;

  void evaluate() override;
  void relationshipEstablished(ZelRelationship *relationship, ZelResource *partner) override;
  void relationshipRemoved(ZelRelationship *relationship, ZelResource *partner) override;
  // A member that loses "HasMember" but is still bound stays observed.
  int isOldMemberStillRequireObserving(ZelResource *member) override;

 protected:
  void linkObservedPartners() override;
  bool receivesGroupVote(GroupObserverLink *link) const override;

 private:
  // The number of alternatives that are up and not suspended.
  std::uint32_t countAlternativesUp() const;
  // The status from the bound members alone; no vote is passed on.
  void evaluateBoundMembers(ZelRelationship *bound);
};
