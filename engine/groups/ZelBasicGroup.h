#pragma once
// The basic group: its status comes from all its members by one fixed table, and it
// passes the desired status that wins on it to every member alike. Its "PASSIVE" policy
// keeps the configured value apart from one set while the engine runs.
#include "engine/groups/ZelVotePassingGroup.h"

class ZelBasicGroup : public ZelVotePassingGroup {
 public:
  using ZelVotePassingGroup::ZelVotePassingGroup;

  void evaluate() override;

 protected:
  // The configured value lives in "group/passive" (plus 1) while a run-time value is in force.
  int updatePassivePolicy(int value) override;
  bool acceptsPassiveReset() const override { return true; }
  // A vote of priority 8 (no winning vote, order MakeAvailable) is not placed.
  bool placesVote(const Vote *vote) const override;
};
