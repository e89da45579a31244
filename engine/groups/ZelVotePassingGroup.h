#pragma once
// What the basic and Tolva groups share: the status counting of their members, the
// passing of the group's winning desired status to the members, the pending order of an
// automation order, and the policy "PASSIVE" (a passive group reports its status but
// passes nothing on).
#include <cstdint>

#include "engine/groups/ZelGroupStatusTable.h"
#include "engine/groups/ZelResourceGroup.h"

class ZelVotePassingGroup : public ZelResourceGroup {
 public:
  using ZelResourceGroup::ZelResourceGroup;

  int setGroupPolicy(const char *policy) override;
  // The group's row: 0xC011 group id, 0xC040 4, a block 0xC031 "PASSIVE = YES" or "NO".
  void queryGroupPolicy(Table &table) const override;
  // The converted order id is kept for the next evaluation, which makes it the group request.
  void processAutomationOrder(Order *order) override;
  void observedStatusChanged(GroupObserverLink *link) override;

  int isPassive() const { return iv_fPassive; }
  std::uint32_t getPendingOrderId() const { return iv_uGroupRequestOrderId; }
  // 1 when the member's "status/startable" is Yes.
  static int checkGroupMembersStartability(const ZelResource *member);

 protected:
  // Sets the passive flag (1, 0, or -1 for the configured value); the flag in force.
  virtual int updatePassivePolicy(int value);
  virtual bool acceptsPassiveReset() const { return false; }
  // Which observer links get the group's vote, and whether a vote is placed at all.
  virtual bool receivesGroupVote(GroupObserverLink *link) const;
  virtual bool placesVote(const Vote *vote) const;

  // A pending order becomes a new group request from the group's winning vote.
  void takePendingOrder();
  // 1 when the vote went to the members, 0 without any, 1 for a passive group.
  int propagateGroupVotes();
  void propagateMemberVote(GroupObserverLink *link, Vote *vote);

  // How a suspended member is left out of the count.
  enum class Suspension { whenNullOrUnknown, always };
  // Counts the members of the forward relationship into the table; false without it.
  bool countMembers(ZelImmStr::Handle *relationshipId, ZelGroupStatusTable &table, Suspension suspension) const;
  // Inhibited (1) when the group is not passive and the start flag is 0, else Yes (0).
  std::uint32_t startableFlag(unsigned startFlag) const;
  static bool isDownForStart(std::uint32_t status);
  // Takes the group off the evaluation queue; a broken group reports itself so (Unknown,
  // Broken, priority 0xFFFFFFFF) and is not evaluated further: false then.
  bool startEvaluation();

  int iv_fPassive = 0;
  std::uint32_t iv_uGroupRequestOrderId = 0;

 private:
  void countMember(ZelRelationship::Link *link, ZelGroupStatusTable &table, Suspension suspension) const;
};
