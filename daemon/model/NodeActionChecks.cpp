// A node's check of an engine order for one of its resources: the engine must know the node,
// the node must stay, be up, and, for an online, not be excluded from automation.
#include "daemon/model/Action.h"
#include "daemon/model/Node.h"

bool Node::isActionValid(Action *action) {
  bool untouched, gone, excluded, reportDown = false;
  node_state_t state;
  {
    std::lock_guard<std::mutex> guard(its_Lock);
    untouched = !isTouched();
    gone = its_DeleteMe;
    state = NodeState.load();
    excluded = its_Excluded.load();
    if (!untouched && !gone && state == NODE_DOWN && ReportedState != state) {
      ReportedState = state;
      reportDown = true;
    }
  }
  if (untouched) return refuseAction(action, NODE_UNTOUCHED_RC);
  if (gone) return refuseAction(action, NODE_GONE_RC);
  if (state == NODE_DOWN) {
    refuseAction(action, NODE_DOWN_RC);
    // The engine's view of the node follows what the refusal says.
    if (reportDown) karvCall(REPORT_STATE, karvInt(NODE_DOWN));
    return false;
  }
  if (excluded && action->requestedAction == ACT_SEND_ONLINE) return refuseAction(action, NODE_EXCLUDED_RC);
  return true;
}
