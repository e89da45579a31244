/*
 * Derives an event's reasons, severity and message number from its attribute cells. A table gives
 * each reason the kind of event it belongs to, the check to run and up to four attributes whose
 * integer values the check receives as x1 to x4. createAttributeEventReason walks the table, skips
 * rows of another category, and lets applies() read the attributes and call the check. Matching
 * names are joined into one list, while the match with the highest number decides severity and
 * message. List and severity go back into the same row as new cells, and the message number is
 * passed to createAttributeEventMessage.
 */
#include <string>

#include "event/publisher/PubFilter.h"

// The order of the four attributes must fit the case for that number in the check function, since
// x1 to x4 change meaning from reason to reason; 0 fills an unused slot. Apart from the
// status-changed rows and Unknown, a number without a case in its check never matches, so a new
// row needs both. Unknown must stay last, because its check asks whether an earlier row has
// matched.
const EventReason PubFilter::EVENT_REASON_TABLE[EVENT_REASON_TABLE_SIZE] = {
    {40, "StartedAutomationManager", 120, 20, ZR_DOMAIN_STATUS_EVENT, FUNC_NO_CHECK, 0, 0, 0, 0},
    {50, "StoppedAutomationManager", 121, 30, ZR_DOMAIN_STATUS_EVENT, FUNC_NO_CHECK, 0, 0, 0, 0},
    {10, "StatusSessionChanged", 119, 30, ZR_DOMAIN_STATUS_EVENT, FUNC_CHECK_STATUS_CHANGED, ATTR_CLUSTER_SESSION,
     ATTR_CLUSTER_SESSION_OLD, 0, 0},
    {20, "StatusQuorumChanged", 119, 30, ZR_DOMAIN_STATUS_EVENT, FUNC_CHECK_STATUS_CHANGED, ATTR_CLUSTER_QUORUM,
     ATTR_CLUSTER_QUORUM_OLD, 0, 0},
    {100, "ConfigurationCreated", 123, 20, ZR_CONFIG_EVENT, FUNC_CHECK_CONFIG_CHANGED, ATTR_CONFIG_ACTION, 0, 0, 0},
    {120, "ConfigurationDeleted", 125, 20, ZR_CONFIG_EVENT, FUNC_CHECK_CONFIG_CHANGED, ATTR_CONFIG_ACTION, 0, 0, 0},
    {200, "StatusStartableChanged", 126, 30, ZR_RESOURCE_STATUS_EVENT, FUNC_CHECK_STATUS_CHANGED,
     ATTR_STATUS_STARTABLE, ATTR_STATUS_STARTABLE_OLD, 0, 0},
    {205, "StatusBindingChanged", 126, 30, ZR_RESOURCE_STATUS_EVENT, FUNC_CHECK_STATUS_CHANGED, ATTR_STATUS_BINDING,
     ATTR_STATUS_BINDING_OLD, 0, 0},
    {210, "StatusAutomationChanged", 126, 30, ZR_RESOURCE_STATUS_EVENT, FUNC_CHECK_STATUS_CHANGED,
     ATTR_STATUS_AUTOMATION, ATTR_STATUS_AUTOMATION_OLD, 0, 0},
    {215, "StatusDesiredChanged", 126, 30, ZR_RESOURCE_STATUS_EVENT, FUNC_CHECK_STATUS_CHANGED, ATTR_STATUS_DESIRED,
     ATTR_STATUS_DESIRED_OLD, 0, 0},
    {220, "StatusObservedChanged", 126, 30, ZR_RESOURCE_STATUS_EVENT, FUNC_CHECK_STATUS_CHANGED,
     ATTR_STATUS_OBSERVED, ATTR_STATUS_OBSERVED_OLD, 0, 0},
    {225, "StatusHealthChanged", 126, 30, ZR_RESOURCE_STATUS_EVENT, FUNC_CHECK_STATUS_CHANGED, ATTR_STATUS_HEALTH,
     ATTR_STATUS_HEALTH_OLD, 0, 0},
    {230, "StatusCompoundChanged", 126, 30, ZR_RESOURCE_STATUS_EVENT, FUNC_CHECK_STATUS_CHANGED,
     ATTR_STATUS_COMPOUND, ATTR_STATUS_COMPOUND_OLD, 0, 0},
    {235, "StatusCommonDesiredChanged", 126, 30, ZR_RESOURCE_STATUS_EVENT, FUNC_CHECK_STATUS_CHANGED,
     ATTR_STATUS_COMMON_DESIRED, ATTR_STATUS_COMMON_DESIRED_OLD, 0, 0},
    {240, "StatusCommonOperationalChanged", 126, 30, ZR_RESOURCE_STATUS_EVENT, FUNC_CHECK_STATUS_CHANGED,
     ATTR_STATUS_COMMON_OPERATIONAL, ATTR_STATUS_COMMON_OPERATIONAL_OLD, 0, 0},
    {245, "StatusCommonObservedChanged", 126, 30, ZR_RESOURCE_STATUS_EVENT, FUNC_CHECK_STATUS_CHANGED,
     ATTR_STATUS_COMMON_OBSERVED, ATTR_STATUS_COMMON_OBSERVED_OLD, 0, 0},
    {300, "StartedAutomation", 127, 20, ZR_RESOURCE_STATUS_EVENT, FUNC_CHECK_STARTED_FINISHED, ATTR_RESOURCE_NATURE,
     ATTR_STATUS_COMPOUND, ATTR_STATUS_COMPOUND_OLD, 0},
    {310, "FinishedAutomation", 128, 20, ZR_RESOURCE_STATUS_EVENT, FUNC_CHECK_STARTED_FINISHED, ATTR_RESOURCE_NATURE,
     ATTR_STATUS_COMPOUND, ATTR_STATUS_COMPOUND_OLD, 0},
    {320, "StartedMaintenance", 129, 30, ZR_RESOURCE_STATUS_EVENT, FUNC_CHECK_STARTED_FINISHED, ATTR_RESOURCE_NATURE,
     ATTR_FLAG_EXCLUDED, ATTR_FLAG_EXCLUDED_OLD, 0},
    {330, "FinishedMaintenance", 130, 30, ZR_RESOURCE_STATUS_EVENT, FUNC_CHECK_STARTED_FINISHED,
     ATTR_RESOURCE_NATURE, ATTR_FLAG_EXCLUDED, ATTR_FLAG_EXCLUDED_OLD, ATTR_STATUS_OBSERVED},
    {410, "ResourceOnline", 132, 20, ZR_RESOURCE_STATUS_EVENT, FUNC_CHECK_OK, ATTR_RESOURCE_NATURE,
     ATTR_STATUS_COMPOUND, ATTR_STATUS_OBSERVED, 0},
    {420, "ResourceOffline", 133, 20, ZR_RESOURCE_STATUS_EVENT, FUNC_CHECK_OK, ATTR_RESOURCE_NATURE,
     ATTR_STATUS_COMPOUND, ATTR_STATUS_OBSERVED, 0},
    {430, "SystemJoinedCluster", 134, 20, ZR_RESOURCE_STATUS_EVENT, FUNC_CHECK_OK, ATTR_RESOURCE_NATURE,
     ATTR_STATUS_OBSERVED, ATTR_STATUS_OBSERVED_OLD, 0},
    {440, "SystemLeftCluster", 135, 30, ZR_RESOURCE_STATUS_EVENT, FUNC_CHECK_OK, ATTR_RESOURCE_NATURE,
     ATTR_STATUS_OBSERVED, ATTR_STATUS_OBSERVED_OLD, ATTR_STATUS_NODE_EMPTY},
    {520, "ResourceDegraded", 137, 30, ZR_RESOURCE_STATUS_EVENT, FUNC_CHECK_WARNING, ATTR_STATUS_COMPOUND,
     ATTR_STATUS_OBSERVED, 0, 0},
    {530, "ResourceIll", 138, 30, ZR_RESOURCE_STATUS_EVENT, FUNC_CHECK_WARNING, ATTR_STATUS_COMPOUND,
     ATTR_STATUS_OBSERVED, ATTR_STATUS_HEALTH, 0},
    {540, "ResourceInhibited", 139, 30, ZR_RESOURCE_STATUS_EVENT, FUNC_CHECK_WARNING, ATTR_RESOURCE_NATURE,
     ATTR_STATUS_STARTABLE, 0, 0},
    {605, "SystemLeftCluster", 135, 50, ZR_RESOURCE_STATUS_EVENT, FUNC_CHECK_PROBLEM, ATTR_RESOURCE_NATURE,
     ATTR_STATUS_OBSERVED, ATTR_STATUS_OBSERVED_OLD, ATTR_STATUS_NODE_EMPTY},
    {610, "ResourceSacrificed", 141, 50, ZR_RESOURCE_STATUS_EVENT, FUNC_CHECK_PROBLEM, ATTR_STATUS_BINDING, 0, 0, 0},
    {630, "ResourceBroken", 143, 50, ZR_RESOURCE_STATUS_EVENT, FUNC_CHECK_PROBLEM, ATTR_STATUS_COMPOUND,
     ATTR_STATUS_OBSERVED, 0, 0},
    {640, "SystemGone", 144, 50, ZR_RESOURCE_STATUS_EVENT, FUNC_CHECK_PROBLEM, ATTR_RESOURCE_NATURE,
     ATTR_STATUS_OBSERVED, ATTR_FLAG_EXCLUDED, 0},
    {650, "NoQuorum", 145, 50, ZR_DOMAIN_STATUS_EVENT, FUNC_CHECK_PROBLEM, ATTR_RESOURCE_NATURE, ATTR_CLUSTER_QUORUM,
     0, 0},
    {0, "Unknown", 118, 30, ZR_ANY_EVENT, FUNC_CHECK_DEFAULTS, 0, 0, 0, 0}};

// Needs no reason number, because the rows using this check put the new value first and the old
// one second: 512 after 4 matches, 512 after 512 does not.
int PubFilter::checkStatusChanged(int, int x1, int x2, int, int) { return x1 != x2; }

// Detects a transition, not a state: x2 is the new value and x3 the old one, so an event that
// carries both unchanged matches nothing.
int PubFilter::checkStartedFinished(int reasonNum, int x1, int x2, int x3, int x4) {
  switch (reasonNum) {
    // For nature 8, a compound state going from 64 to 32 matches here; going from 32 to 64 matches
    // 310 instead.
    case 300: return x1 == 8 && x3 == 64 && x2 != 64;
    case 310: return x1 == 8 && x3 != 64 && x2 == 64;
    case 320: return x1 == 32 && x3 == 0 && x2 == 1;
    // The excluded flag falling from 1 to 0 is not enough: an observed state of 2 in x4 suppresses
    // the reason.
    case 330: return x1 == 32 && x3 == 1 && x2 == 0 && x4 != 2;
    default: return 0;
  }
}

// Only 605 compares an old value with a new one. The other cases test present values, so they
// match again on each event that still carries them.
int PubFilter::checkProblem(int reasonNum, int x1, int x2, int x3, int x4) {
  switch (reasonNum) {
    // The same transition as 440 in checkOk, split by x4: 1 gives this row with severity 50, any
    // other value gives 440 with severity 30. Both conditions must change together, or one
    // departure could be reported twice or not at all.
    case 605: return x1 == 32 && x2 != 512 && x3 == 512 && x4 == 1;
    case 610: return x1 == 16;
    case 630: return x1 == 1 && (x2 == 4 || x2 == 8);
    case 640: return x1 != 32 && x2 == 2 && x3 == 0;
    case 650: return x1 == 64 && x2 == 1;
    default: return 0;
  }
}

int PubFilter::checkWarning(int reasonNum, int x1, int x2, int x3, int) {
  // Meaningful only for 520 and 530, where x1 is the compound state and x2 the observed one; for
  // 540 the same parameters carry nature and startable.
  const bool degraded = x1 == 32 && (x2 == 512 || x2 == 1024);
  switch (reasonNum) {
    case 520: return degraded;
    // Narrows 520: compound 32, observed 512 and health 40 list both reasons, and 530 sets the
    // message as the higher number. Health 39 leaves 520 alone.
    case 530: return degraded && x3 > 39;
    case 540: return x1 != 32 && x2 == 4;
    default: return 0;
  }
}

int PubFilter::checkOk(int reasonNum, int x1, int x2, int x3, int x4) {
  switch (reasonNum) {
    // No old value is compared here or in 420, so both hold for as long as the state lasts.
    // Natures 8 and 32 are covered by 300 to 330, 430 and 440.
    case 410: return x1 != 8 && x1 != 32 && x2 == 64 && x3 == 512;
    case 420: return x1 != 8 && x1 != 32 && x2 == 64 && x3 == 4;
    case 430: return x1 == 32 && x2 == 512 && x3 != 512;
    case 440: return x1 == 32 && x2 != 512 && x3 == 512 && x4 != 1;
    default: return 0;
  }
}

int PubFilter::checkConfigChanged(int reasonNum, int x1, int, int, int) {
  switch (reasonNum) {
    case 100: return x1 == 1;
    case 120: return x1 == 2;
    default: return 0;
  }
}

namespace {

// Id 0 stands for an unused slot, so the row is not asked for it and the check sees 0.
int paramValue(const PubData::DVS_Table_Row *row, int param) {
  return param == 0 ? 0 : PubData::getDVSTableRowIntVal(row, param);
}

// `best` is the highest reason number matched so far; only the default check looks at it.
bool applies(const EventReason &reason, const PubData::DVS_Table_Row *row, int best) {
  const int x1 = PubData::getDVSTableRowIntVal(row, reason.param1);
  const int x2 = paramValue(row, reason.param2), x3 = paramValue(row, reason.param3),
            x4 = paramValue(row, reason.param4);
  const int n = reason.reasonNum;
  switch (reason.checkFunction) {
    case FUNC_CHECK_STATUS_CHANGED: return PubFilter::checkStatusChanged(n, x1, x2, x3, x4);
    case FUNC_CHECK_STARTED_FINISHED: return PubFilter::checkStartedFinished(n, x1, x2, x3, x4);
    case FUNC_CHECK_PROBLEM: return PubFilter::checkProblem(n, x1, x2, x3, x4);
    case FUNC_CHECK_WARNING: return PubFilter::checkWarning(n, x1, x2, x3, x4);
    case FUNC_CHECK_OK: return PubFilter::checkOk(n, x1, x2, x3, x4);
    case FUNC_CHECK_CONFIG_CHANGED: return PubFilter::checkConfigChanged(n, x1, x2, x3, x4);
    // The other reason numbers are above 0, so best == 0 means that nothing has matched yet, and
    // Unknown never appears beside another reason.
    case FUNC_CHECK_DEFAULTS: return n == 0 && best == 0;
    // FUNC_NO_CHECK ends here, so this walk never selects reasons 40 and 50.
    default: return 0;
  }
}

}  // namespace

void PubFilter::createAttributeEventReason(PubData::DVS_Table_Row *row) {
  // The buffer outlives the call, so assign is what discards the previous event's list.
  cv_tempStr.assign(1, '[');
  int best = 0, severity = 0, message = 118;
  bool first = true;
  const int category = PubData::getDVSTableRowIntVal(row, ATTR_EVENT_CATEGORY);
  for (int i = ZR_START_REASON_CHECK; i < EVENT_REASON_TABLE_SIZE; ++i) {
    const EventReason &reason = EVENT_REASON_TABLE[i];
    // Event types above ZR_RELATIONSHIP_CONFIG_EVENT skip the category comparison, and the short
    // circuit also keeps them from indexing EVENT_CATEGORY.
    if (reason.eventType <= ZR_RELATIONSHIP_CONFIG_EVENT && EVENT_CATEGORY[reason.eventType].num != category) continue;
    if (!applies(reason, row, best)) continue;
    if (!first) cv_tempStr.push_back(',');
    first = false;
    cv_tempStr.append(reason.reasonStr);
    // The highest number wins whatever the table order. If 220 and 605 match, the list is
    // [StatusObservedChanged,SystemLeftCluster] with severity 50 and message 135.
    if (reason.reasonNum > best) {
      best = reason.reasonNum;
      severity = reason.eventSeverity;
      message = reason.msgId;
    }
  }
  cv_tempStr.push_back(']');
  PubData::addCell(row, "pub.EventReason", 0, cv_tempStr.c_str());
  PubData::addCell(row, "pub.Severity", severity, nullptr);
  createAttributeEventMessage(row, message);
}
