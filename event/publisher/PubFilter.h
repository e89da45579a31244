#pragma once
// Decides whether an event row goes to the filtered publishers, and completes the row for
// them: category, resource kind, names in their published form, the common states, the
// reasons with a severity, and the catalogue message. Also builds the automation manager's
// started and stopped events. One filter per publisher thread.
#include <string>

#include "event/publisher/PubData.h"

enum PubCheckFunction {
  FUNC_NO_CHECK, FUNC_CHECK_STATUS_CHANGED, FUNC_CHECK_STARTED_FINISHED, FUNC_CHECK_PROBLEM, FUNC_CHECK_WARNING,
  FUNC_CHECK_OK, FUNC_CHECK_CONFIG_CHANGED, FUNC_CHECK_DEFAULTS
};

struct EventReason {
  int reasonNum;
  const char *reasonStr;
  int msgId;
  int eventSeverity;
  int eventType;  // PubEventKind
  int checkFunction;
  int param1, param2, param3, param4;  // attribute indices; 0 for none
};

class PubFilter {
 public:
  static constexpr int EVENT_REASON_TABLE_SIZE = 33;
  static constexpr int ZR_STARTED_AUTOMATION_MANAGER = 0;
  static constexpr int ZR_STOPPED_AUTOMATION_MANAGER = 1;
  static constexpr int ZR_START_REASON_CHECK = 2;
  static const EventReason EVENT_REASON_TABLE[EVENT_REASON_TABLE_SIZE];

  // 0 publish, 1 ignore; may add and change cells.
  int checkEventAttributes(PubData::DVS_Table_Row *row);
  // The started (0) or stopped (1) event of the automation manager in `domain` ("N/A" when
  // null or empty).
  void createAutomationManagerEventAttributes(PubData::DVS_Table_Row *row, int which, const char *domain);

  void createCommonAttributes(PubData::DVS_Table_Row *row);
  // The common observed state, and the common operational state with its text in brackets.
  void createAttributeCommonObservedOperational(const PubData::DVS_Table_Row *row, bool old, Status *observed,
                                                Status *operational, std::string *operationalText);
  // The common desired state; the empty last entry for a desired state without one.
  const Status *createAttributeCommonDesired(const PubData::DVS_Table_Row *row, bool old);
  void createAttributeEventReason(PubData::DVS_Table_Row *row);
  void createAttributeEventMessage(PubData::DVS_Table_Row *row, int number);
  // "a/b/c" gives "c:a", "a/b/c/d" gives "c:a:d", with the class part b: 0 translated,
  // 1 not (the outputs unchanged).
  static int translateResourceName(const std::string &in, std::string *out, std::string *resourceClass);

  static int checkStatusChanged(int reasonNum, int x1, int x2, int x3, int x4);
  static int checkStartedFinished(int reasonNum, int x1, int x2, int x3, int x4);
  static int checkProblem(int reasonNum, int x1, int x2, int x3, int x4);
  static int checkWarning(int reasonNum, int x1, int x2, int x3, int x4);
  static int checkOk(int reasonNum, int x1, int x2, int x3, int x4);
  static int checkConfigChanged(int reasonNum, int x1, int x2, int x3, int x4);

 private:
  void ignore(const PubData::DVS_Table_Row *row, const std::string &why);
  bool translateRelationship(PubData::DVS_Table_Row *row);
  void translateCell(PubData::DVS_Table_Row *row, int index);

  std::string cv_tempStr;   // reason list, final message
  std::string cv_tempStr1;  // message text
  std::string cv_tempStr2;  // message details
};
