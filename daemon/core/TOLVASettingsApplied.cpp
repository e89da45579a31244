// The control class's settings applied to the model: the excluded nodes, the automation
// mode and the enabled publishers, each handed to the engine queue as work.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "daemon/core/TOLVA.h"
#include "daemon/engineq/KARVQ.h"
#include "daemon/model/Node.h"
#include "daemon/model/ResWork.h"
#include "daemon/support/OmbrelTrace.h"

namespace {

void queueWork(ResBase *target, karv_calls_t call, workparm_t parm) {
  if (gpKARVQ == nullptr) return;
  auto *work = new ResWork(target, call);
  // Set before enqueue, because the work may be taken up as soon as it is on the queue.
  work->parm = parm;
  gpKARVQ->enqueue(work, false);
}

workparm_t flag(bool value) {
  workparm_t parm{};
  parm.b = value;
  return parm;
}

}  // namespace

// Queues the difference to the current list and then the new list in full. With {A, B} current and
// {B, C} new, A gets INCLUDE_NODE, then B and C get EXCLUDE_NODE, B once more although it was
// already excluded.
void TOLVA::updExcludedNodes(const std::vector<Node *> *nodes) {
  const std::vector<Node *> none;
  // A null list counts as an empty one, so the nodes excluded so far are all included again.
  const std::vector<Node *> &excluded = nodes != nullptr ? *nodes : none;
  const std::vector<Node *> current = getExcludedList();
  if (excluded.empty() && current.empty()) return;
  int i = 0;
  for (Node *node : current) {
    if (std::find(excluded.begin(), excluded.end(), node) != excluded.end()) continue;
    traceInfo(1, "  DiffNodes[%d] = %p", i++, static_cast<void *>(node));
    queueWork(node, INCLUDE_NODE, flag(false));
  }
  i = 0;
  for (Node *node : excluded) {
    traceInfo(1, "  Nodes[%d] = %p", i++, static_cast<void *>(node));
    queueWork(node, EXCLUDE_NODE, flag(true));
  }
  // Locked for the assignment only; the loops above worked on a copy. rmvExcludedNode changes the
  // same list under this lock.
  dorv_base::MutexLock lock(settingsLock);
  its_ExcludedList = excluded;
}

void TOLVA::updAutomation(bool on) {
  // Any nonzero mode counts as on: a stored 2 with on true needs no change.
  if ((getAutomation() != 0) == on) {
    traceInfo(1, "TOLVA::updAutomation() No need to reset engine's automation mode (its_Automation = %u).",
              getAutomation());
    return;
  }
  // Stored before the work is queued, so whoever handles the work finds the new mode.
  setAutomation(on ? 1 : 0);
  queueWork(this, on ? START_KARV : STOP_KARV, flag(false));
}

void TOLVA::updEnablePublishers(const char *publishers) {
  const std::string text = publishers != nullptr ? publishers : "";
  traceInfo(1, "TOLVA::updEnablePublishers %s", text.empty() ? " " : text.c_str());
  if (!codeEnabled(CODE_LEVEL_1_2_0_0)) {
    traceInfo(1, "Enable Publisher mode is not enabled... < TOLVA_1_2_0_0");
    return;
  }
  const std::string current = getEnablePublishers();
  // An empty current text does not count as a match, so with nothing stored yet even an empty text
  // goes to the engine.
  if (!current.empty() && current == text) return;
  // The engine side frees the copy; a queue that is off takes nothing.
  if (gpKARVQ == nullptr || !gpKARVQ->enabled()) return;
  workparm_t parm{};
  // The work can outlive this call, so it gets a heap copy and not a pointer into text.
  parm.vp = strdup(text.c_str());
  queueWork(this, SET_PUBLISHER, parm);
}
