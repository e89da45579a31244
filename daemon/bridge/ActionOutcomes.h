#pragma once
// What the engine is told of an action's outcome and of a resource's reported state: the
// tables of rejectAction, reportAction and reportState. The policy's replay of the bridge
// reads the same tables.
#include <cstdint>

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
