/*
 * Derives one group status from the member counts by rules tried in order, where the first match
 * wins. The cases are no members, all up, all down, and a mixture, so a rule may rely on the
 * earlier ones having failed.
 */
#include "engine/groups/ZelGroupStatusTable.h"

std::uint32_t ZelGroupStatusTable::up() const {
  return count[Num::Starting] + count[Num::Available] + count[Num::Degraded] + count[Num::Problem] +
         count[Num::Stopping] + count[Num::WasAvailable];
}

std::uint32_t ZelGroupStatusTable::down() const {
  return count[Num::Null] + count[Num::Unknown] + count[Num::SysGone] + count[Num::SoftDown] + count[Num::HardDown] +
         count[Num::StandBy];
}

std::uint32_t ZelGroupStatusTable::derive(Variant variant, bool &hardDownRule) const {
  hardDownRule = false;
  const ZelGroupStatusTable &c = *this;
  const std::uint32_t upCount = up();
  const std::uint32_t downCount = down();
  const std::uint32_t available = c[Num::Available] + c[Num::WasAvailable];
  const std::uint32_t availableOrDegraded = available + c[Num::Degraded];
  if (members == 0) return Bit::Unknown;
  if (upCount == members) {
    if (c[Num::Problem] > 0) return Bit::Problem;
    // This comes before the next test because the available count includes WasAvailable and would
    // match too.
    if (upCount == c[Num::WasAvailable]) return Bit::WasAvailable;
    if (upCount == available) return Bit::Available;
    if (upCount == availableOrDegraded) return Bit::Degraded;
    if (c[Num::Starting] > 0) return Bit::Starting;
    if (c[Num::Stopping] > 0) return Bit::Stopping;
    return Bit::Problem;
  }
  if (downCount == members) {
    if (c[Num::HardDown] > 0) {
      hardDownRule = true;
      return Bit::HardDown;
    }
    if (c[Num::SysGone] > 0) return Bit::SysGone;
    if (c[Num::Unknown] > 0) return Bit::Unknown;
    if (c[Num::StandBy] > 0) return Bit::StandBy;
    if (c[Num::SoftDown] > 0) return Bit::SoftDown;
    // Reached when every member counts as Null, which is also reported as HardDown by rule.
    hardDownRule = true;
    return Bit::HardDown;
  }
  // Members in StandBy do not spoil a good status: two Available and one StandBy give Available,
  // but with one SoftDown instead the group is Starting.
  const bool restStandBy = downCount == c[Num::StandBy];
  if (c[Num::Problem] > 0) return Bit::Problem;
  if (upCount == c[Num::WasAvailable] && restStandBy) return Bit::WasAvailable;
  if (upCount == available && restStandBy) return Bit::Available;
  if (upCount == availableOrDegraded && restStandBy) return Bit::Degraded;
  if (c[Num::Starting] > 0) return Bit::Starting;
  if (c[Num::Stopping] > 0) return Bit::Stopping;
  if (members == availableOrDegraded + c[Num::SoftDown] + c[Num::StandBy]) return Bit::Starting;
  // Tolva also tolerates Unknown members: one Available and one Unknown give Starting here,
  // Problem for Basic.
  if (variant == Variant::Tolva && upCount == available + c[Num::Starting] + c[Num::Degraded] &&
      downCount == c[Num::Unknown] + c[Num::StandBy] + c[Num::SoftDown])
    return Bit::Starting;
  return Bit::Problem;
}
