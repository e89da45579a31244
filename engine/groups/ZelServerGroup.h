#pragma once
// The server group: a move group whose availability target (how many members to select
// and ask up) and satisfaction target (how many available members make it Available) are
// set by the policies "AVTGT", "AVTGTADJ", "SATTGT" and "SATTGTADJ". A target is 0 for
// every member, positive for a number, negative for that many fewer than every member
// (never below 1), or -2147483647 for none; the adjustment is added, and the result held
// between 0 and the members (the availability target) for the satisfaction target.
#include <cstdint>

#include "engine/groups/ZelMoveGroup.h"

class ZelServerGroup : public ZelMoveGroup {
 public:
  static constexpr std::int32_t cv_nNoTarget = -2147483647;

  using ZelMoveGroup::ZelMoveGroup;

  std::uint32_t adjustAvailTarget(std::uint32_t numberOfMembers) override;
  std::uint32_t adjustSatisTarget() override;
  int setGroupPolicy(const char *policy) override;
  // The move group's row with the blocks "AVTGT = ", "AVTGTADJ = ", "SATTGT = ", "SATTGTADJ = ".
  void queryGroupPolicy(Table &table) const override;

  std::int32_t getAvailTarget() const { return iv_nAvailTarget; }
  std::int32_t getAvailTargetAdj() const { return iv_nAvailTargetAdj; }
  std::int32_t getSatisTarget() const { return iv_nSatisTarget; }
  std::int32_t getSatisTargetAdj() const { return iv_nSatisTargetAdj; }

  // The target out of `limit` members, in 64 bits so that no policy value overflows.
  static std::uint32_t adjustTarget(std::int32_t target, std::int32_t adjustment, std::uint32_t limit);

 private:
  std::int32_t iv_nAvailTarget = 0;
  std::int32_t iv_nAvailTargetAdj = 0;
  std::int32_t iv_nSatisTarget = 0;
  std::int32_t iv_nSatisTargetAdj = 0;
};
