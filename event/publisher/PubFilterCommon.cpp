/*
 * Reduces the engine's observed, startable and desired states to the common states and stores them
 * in the row. An observed value is first turned into its position in STATUS_OBSERVED, and that
 * position selects a pair of entries in the two common tables. createCommonAttributes does this
 * for the current and the old states and adds six cells.
 */
#include <string>

#include "event/publisher/PubFilter.h"

namespace {

// By position in STATUS_OBSERVED: the entries of COMMON_STATUS_OBSERVED and
// COMMON_STATUS_OPERATIONAL.
const struct {
  // Both numbers are array positions, not status values, so reordering any of the tables involved
  // calls for the same change here.
  int observed;
  int operational;
} COMMON_OBSERVED_OPERATIONAL_TABLE[12] = {
    {4, 0},  // Null: NotApplicable, Unknown
    {0, 4},  // Unknown: Unknown, NoContact
    {2, 7},  // SystemGone: Offline, SupportingEntityInError
    {2, 1},  // Offline: Offline, Ok
    {2, 3},  // Failed: Offline, NonRecoverableError
    {5, 1},  // PendingOnline: Starting, Ok
    {1, 1},  // Online: Online, Ok
    {1, 2},  // Degraded: Online, Degraded
    {3, 3},  // StuckOnline: ShuttingDown, NonRecoverableError
    {3, 1},  // PendingOffline: ShuttingDown, Ok
    {1, 5},  // WasOnline: Online, LostCommunication
    {2, 6},  // Ineligible: Offline, Dormant
};

constexpr int kStartInhibited = 8;  // COMMON_STATUS_OPERATIONAL's "StartInhibited"

}  // namespace

void PubFilter::createAttributeCommonObservedOperational(const PubData::DVS_Table_Row *row, bool old,
                                                         Status *observed, Status *operational,
                                                         std::string *operationalText) {
  // A missing cell reads as -1, which becomes position 0 and so NotApplicable with Unknown.
  const int state = PubData::getDVSTableRowIntVal(row, old ? ATTR_STATUS_OBSERVED_OLD : ATTR_STATUS_OBSERVED);
  const int startable = PubData::getDVSTableRowIntVal(row, old ? ATTR_STATUS_STARTABLE_OLD : ATTR_STATUS_STARTABLE);
  const int i = PubData::getDVSObservedIndex(state);
  *observed = COMMON_STATUS_OBSERVED[COMMON_OBSERVED_OPERATIONAL_TABLE[i].observed];
  // Positions 5 and 6 are PendingOnline and Online, whose operational state would otherwise be Ok.
  // With startable 2, an Online resource stays Online but gets "[StartInhibited]".
  const bool inhibited = (i == 5 || i == 6) && (startable == 2 || startable == 4);
  *operational = COMMON_STATUS_OPERATIONAL[inhibited ? kStartInhibited : COMMON_OBSERVED_OPERATIONAL_TABLE[i].operational];
  *operationalText = std::string("[") + operational->string + "]";
}

const Status *PubFilter::createAttributeCommonDesired(const PubData::DVS_Table_Row *row, bool old) {
  // The numbers do not run in step with the table: 2 selects entry 3 and 4 selects entry 2. A
  // missing cell (-1) or any other value, such as 3, takes the last entry.
  switch (PubData::getDVSTableRowIntVal(row, old ? ATTR_STATUS_DESIRED_OLD : ATTR_STATUS_DESIRED)) {
    case 0: return &COMMON_STATUS_DESIRED[0];
    case 1: return &COMMON_STATUS_DESIRED[1];
    case 2: return &COMMON_STATUS_DESIRED[3];
    case 4: return &COMMON_STATUS_DESIRED[2];
    default: return &COMMON_STATUS_DESIRED[4];
  }
}

void PubFilter::createCommonAttributes(PubData::DVS_Table_Row *row) {
  // These are copies of table entries; their string pointers still lead to the tables' texts.
  Status observed{}, operational{}, oldObserved{}, oldOperational{};
  std::string operationalText, oldOperationalText;
  createAttributeCommonObservedOperational(row, false, &observed, &operational, &operationalText);
  createAttributeCommonObservedOperational(row, true, &oldObserved, &oldOperational, &oldOperationalText);
  const Status *desired = createAttributeCommonDesired(row, false);
  const Status *oldDesired = createAttributeCommonDesired(row, true);
  PubData::addCell(row, "status/common_observed", observed.num, observed.string);
  // The operational cells carry the bracketed text, while the observed and desired cells carry the
  // plain name. The cell takes its own copy, so the local strings may end with this function.
  PubData::addCell(row, "status/common_operational", operational.num, operationalText.c_str());
  PubData::addCell(row, "old/status/common_observed", oldObserved.num, oldObserved.string);
  PubData::addCell(row, "old/status/common_operational", oldOperational.num, oldOperationalText.c_str());
  PubData::addCell(row, "status/common_desired", desired->num, desired->string);
  PubData::addCell(row, "old/status/common_desired", oldDesired->num, oldDesired->string);
}
