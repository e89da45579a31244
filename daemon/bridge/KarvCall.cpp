// The engine calls a work item or an inline invocation asks for, each read in the layout
// its callers write and run as one bridge operation.
#include "daemon/bridge/TOLVA_KARV.h"
#include "daemon/model/Root.h"
#include "engine/facade/Zel_KARVE.h"
#include "engine/model/AgentOrder.h"

namespace {

// Turns a call code and its untyped argument words into one call of a bridge method. The case
// chosen in call() decides which member of each word is read and what a pointer is cast to, so
// caller and case must agree on the layout. Tree calls pass through treeOf. Beside the switch
// stand small helpers that work on void pointers for their callers: gathering problems, asking for
// waiting orders, finding an action's target and disposing of a call's arguments.
ResBase *object(const workparm_t &word) { return static_cast<ResBase *>(word.vp); }
Node *node(const workparm_t &word) { return static_cast<Node *>(word.vp); }
Root *root(const workparm_t &word) { return static_cast<Root *>(word.vp); }
// The word is dereferenced at once, so unlike the pointer readers here it needs a list that is not
// null.
const ResList &roots(const workparm_t &word) { return *static_cast<const ResList *>(word.vp); }

// A tree call names the root; the engine knows the tree by its top group.
ResBase *treeOf(const workparm_t &word) {
  // A null word stays null and is handed on as a null resource, rather than being used for
  // getBase.
  auto *root = static_cast<Root *>(word.vp);
  return root != nullptr ? root->getBase() : nullptr;
}

}  // namespace

// Nothing in the words tells their type, so a wrong code means a wrong cast. The actions list is
// used by EXECUTE_WORK_ITEM alone.
KARV_RC TOLVA_KARV::call(karv_calls_t call, const KarvArgs &args, std::list<void *> *actions) {
  switch (call) {
    case START_KARV:
      return startKARV();
    case STOP_KARV:
      return stopKARV(args.a.b);
    case INITIALIZE_CLUSTER:
      return initializeCluster();
    case SET_QUORUM:
      return setQuorum(args.a.b, args.b.b);
    case SET_SESSION:
      return setSession(args.a.b);
    case DEFINE_NODE:
      return defineNode(node(args.a));
    case DELETE_NODE:
      return deleteNode(node(args.a));
    case EXCLUDE_NODE:
      return excludeNode(node(args.a));
    case INCLUDE_NODE:
      return includeNode(node(args.a));
    case EXCLUDE_IF:
      return excludeIfEmpty(node(args.a));
    case DEACTIVATE_TREE:
      return deactivateResource(treeOf(args.a));
    case RESET_TREE:
      return resetResource(treeOf(args.a), node(args.b));
    case CANCEL_TREE:
      return cancelResource(treeOf(args.a));
    case TEST_TREE:
      return testResource(treeOf(args.a));
    case LOCK_TREE:
      return lockTree(root(args.a));
    case UNLOCK_TREE:
      return unlockTree(root(args.a));
    case LOCK_TREES:
      return lockTrees(roots(args.a));
    case UNLOCK_TREES:
      return unlockTrees(roots(args.a));
    case EXECUTE_WORK_ITEM:
      return executeWorkitem(args.a.vp, static_cast<uint32_t>(args.b.l), actions, nullptr, nullptr);
    case REINITIALIZE_ENGINE:
      return reinitialize();
    case REPORT_STATE:
      // The kind picks both the overload and the member: a node's state is read from b.i, that of
      // another object from b.s. A null object takes the second way.
      if (object(args.a) != nullptr && object(args.a)->getKind() == NODE)
        return reportState(static_cast<Node *>(object(args.a)), static_cast<node_state_t>(args.b.i));
      return reportState(object(args.a), args.b.s);
    // A change needs no path of its own: Add_Configuration keeps a known root once but still asks
    // for a new pass, which makes the tree again.
    case DEFINE_TREE:
    case CHANGE_TREE:
      return defineResource(treeOf(args.a));
    case DELETE_TREE:
      return deleteResource(treeOf(args.a));
    case MODIFY_ATTRIBUTES:
      return modifyAttr(object(args.a), static_cast<long>(args.b.l));
    case MODIFY_REQUEST: {
      // The list was built for this call; whatever the outcome, its requests end here.
      RequestList *requests = static_cast<RequestList *>(args.b.vp);
      // 0x40 is MOD_REQUESTS in KarvAttributes.cpp, the one step that reads the list.
      const KARV_RC rc = modifyAttr(object(args.a), 0x40, requests);
      if (requests != nullptr) requests->clear();
      return rc;
    }
    case SUSPEND_NODE:
      return setSuspended(object(args.a), args.b.b);
    case SET_PUBLISHER:
      return setPublishers(static_cast<const char *>(args.a.vp));
    case EQV_MBRSRMVD:
      // The member list is deleted by initiateFailover, on its early returns too.
      return initiateFailover(object(args.a), static_cast<ResList *>(args.b.vp));
    case REJECT_ACTION:
      return rejectAction(static_cast<Action_RC>(args.a.i), static_cast<Action *>(args.b.vp));
    case RETURN_ACTION:
      log("ReturnAction: WQT error", static_cast<long>(args.c.l));
      return returnAction(static_cast<Action_RC>(args.a.i), static_cast<Action *>(args.b.vp));
    case REPORT_ACTION:
      return reportAction(static_cast<Action_RC>(args.a.i), object(args.b), static_cast<ActType>(args.c.i));
    case REPORT_RSRC_OPQUORUM_STATE:
      return setResOpQuorum(object(args.a), static_cast<RBOQStatus>(args.b.i));
    case REPORT_RSRC_HEALTH_STATE:
      return setResHealthState(object(args.a), static_cast<wqt_healthstate_t>(args.b.i));
    case REPORT_MOVESTATE:
      return reportMoveState(object(args.a), args.b.ms);
    default:
      log("Call: not handled by the bridge", static_cast<long>(call));
      return RC_NOGO;
  }
}

// Findings are appended behind what the caller's list already holds, and also when the return code
// is not RC_OK.
KARV_RC TOLVA_KARV::checkTree(Root *root, std::list<void *> &problems) {
  std::list<Problem *> found;
  const KARV_RC rc = verifyTree(root, found);
  problems.insert(problems.end(), found.begin(), found.end());
  return rc;
}

// False can also mean that nobody could look: there is no engine, or the lock was not obtained.
// The queue is read only under the lock, which is released solely on the path that got it.
bool TOLVA_KARV::ordersWaiting() {
  if (my_karve == nullptr || my_karve->ObtainLock(1) != 0) return false;
  const bool waiting = my_queue != nullptr && my_queue->hasMoreOrders();
  my_karve->ReleaseLock();
  return waiting;
}

// The cast checks nothing, so the pointer must really be an Action; null gives null.
ResBase *TOLVA_KARV::actionTarget(void *action) {
  return action != nullptr ? static_cast<Action *>(action)->getTarget() : nullptr;
}

// An action is deleted, with null allowed, while a request list is only emptied, just as call()
// does it. Arguments of other codes are left alone.
void TOLVA_KARV::discardArguments(karv_calls_t call, const KarvArgs &args) {
  switch (call) {
    case REJECT_ACTION:
    case RETURN_ACTION:
      delete static_cast<Action *>(args.b.vp);
      break;
    case MODIFY_REQUEST:
      if (auto *requests = static_cast<RequestList *>(args.b.vp)) requests->clear();
      break;
    default:
      break;
  }
}
