#pragma once
// What the engine is told of an action's outcome and of a resource's reported state, health
// and move state: the tables of rejectAction, reportAction, reportState, setResHealthState
// and reportMoveState. The policy's replay of the bridge
// reads the same tables.
#include <cstdint>
#include <utility>

#include "daemon/model/KarvCalls.h"
#include "platform/base/States.h"

struct ActionOutcome {
  uint32_t reason;
  const char *text;  // none: nothing is reported; empty: the text names the code
  uint32_t progress;
};
// rejectAction's outcome of the code.
ActionOutcome rejectionOutcome(Action_RC rc);
// reportAction's outcome of the code: every time-out has reason 0x800.
ActionOutcome timeOutOutcome(Action_RC rc);

struct ReportedStateRow {
  long reported;
  const char *reportedText;  // none: the state is unknown
  long operational;
  const char *operationalText;
  const char *name;
};
// The row of a resource's state (its low seven bits); false for a state outside the table.
bool reportedStateRow(unsigned low, ReportedStateRow &row);
// The value and text of a health state (others: not applicable).
std::pair<long, const char *> healthRow(wqt_healthstate_t health);
// The value and text of a move state; false for a state outside the table.
bool moveStateRow(zv_movestate_t state, std::pair<long, const char *> &row);
