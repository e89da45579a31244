/*
 * Evaluates a basic group by counting its members' statuses, deriving one status, passing votes on
 * and then publishing the result.
 */
#include "engine/groups/ZelBasicGroup.h"

#include "engine/model/ZelStructure.h"

void ZelBasicGroup::evaluate() {
  if (!startEvaluation()) return;
  ZelGroupStatusTable table;
  countMembers(ZelLogic::Relationship::HasMember::cv_hId, table, Suspension::whenNullOrUnknown);
  bool hardDownRule = false;
  const std::uint32_t status = table.derive(ZelGroupStatusTable::Variant::Basic, hardDownRule);
  if (isDownForStart(status)) table.startFlag = 0;
  propagateGroupVotes();
  setGroupStatusVariables(status, startableFlag(table.startFlag), table.priorityToStart,
                          table[ZelGroupStatusTable::Num::HardDown] != 0 ? 1 : 0);
}

bool ZelBasicGroup::placesVote(const Vote *vote) const { return vote->getPriority() != 8; }

int ZelBasicGroup::updatePassivePolicy(int value) {
  ZelImmStr::Handle *saved = ZelLogic::Group::Passive::cv_hVariableId;
  const std::uint32_t savedValue = getVariable(saved);
  // One is added so that a stored 0 can mean that nothing is saved: a configured 3 is kept as 4.
  auto save = [this, saved](int configured) {
    setVariable(saved, static_cast<std::uint32_t>(configured + 1), static_cast<ZelImmStr::Handle *>(nullptr), nullptr);
  };
  if (value == -1) {
    if (savedValue != 0) {
      iv_fPassive = static_cast<int>(savedValue - 1);
      resetVariable(saved, nullptr);
    }
  } else if (ZelStructure::current->getUpdateConfigSource() == nullptr) {
    // Just the first run-time change saves the configured value; a second would otherwise
    // overwrite it with a run-time one.
    if (savedValue == 0) save(iv_fPassive);
    iv_fPassive = value;
  } else if (savedValue != 0) {
    // A configuration update during an override changes the saved value and leaves the one in
    // force.
    save(value);
  } else {
    iv_fPassive = value;
  }
  return iv_fPassive;
}
