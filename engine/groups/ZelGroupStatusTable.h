#pragma once
// The status table shared by the basic and Tolva groups: the members' observed statuses
// counted per status number, and the group status derived from the counts.
#include <cstdint>

#include "engine/model/ZelLogic.h"

struct ZelGroupStatusTable {
  using Num = ZelLogic::ObservedStatus::Num;
  using Bit = ZelLogic::ObservedStatus::Bit;

  // How the derivation goes for a group type.
  enum class Variant { Basic, Tolva };

  std::uint32_t count[ZelLogic::ObservedStatus::_TOTAL_] = {};
  // The members taken into account; broken links and left-out members are not.
  std::uint32_t members = 0;
  unsigned startFlag = 1;
  std::uint32_t priorityToStart = 0;

  std::uint32_t operator[](Num::Value num) const { return count[num]; }
  void add(std::uint32_t statusBit) { ++count[ZelLogic::ObservedStatus::bit2num(statusBit)]; }
  std::uint32_t up() const;
  std::uint32_t down() const;
  // The group status bit. `hardDownRule` tells whether a rule of the all-down case chose
  // HardDown (the Tolva group reports its failure then).
  std::uint32_t derive(Variant variant, bool &hardDownRule) const;
};
