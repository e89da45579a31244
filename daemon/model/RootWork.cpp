// A tree's engine work on the engine queue thread: the tree's definition brought in line
// with the tree, resets and cancels.
#include "daemon/model/EngineQueue.h"
#include "daemon/model/EngineStart.h"
#include "daemon/model/ResWork.h"
#include "daemon/model/Root.h"
#include "daemon/support/OmbrelTrace.h"

std::atomic<bool> sStarted{false};
// While this is false, processWork leaves a valid tree that the engine does not know undefined and
// does not set its defined mark, so a later run can still define it.
std::atomic<bool> sKARVInitialized{false};

void Root::doKARVWork(ResWork *work, bool internal) {
  switch (work->getReason()) {
    // The start item leaves here, so it neither lowers the work count nor reaches the deletion
    // check below.
    case START_KARV: processWork(nullptr); return;
    case DEFINE_TREE:
    case DELETE_TREE:
    case CHANGE_TREE:
    case DEACTIVATE_TREE: processWork(work); break;
    case RESET_TREE:
    case CANCEL_TREE:
      if (isDefinedToKARV()) karvCall(static_cast<karv_calls_t>(work->getReason()), work->parm);
      break;
    default: break;
  }
  bool deleteNow;
  {
    std::lock_guard<std::mutex> guard(its_Lock);
    if (!internal) adjustCount(its_WorkCt, -1);
    // Decided under the lock but acted on after its release, so deleteMe runs without this
    // function holding the lock. A tree the engine still knows is kept even when marked for
    // deletion.
    deleteNow = its_DeleteMe && !its_DefinedtoKARV;
  }
  if (deleteNow) deleteMe(true);
}

void Root::processWork(ResWork *) {
  std::unique_lock<std::mutex> guard(its_Lock);
  if (its_Locked || pBaseRG == nullptr || pBaseRG->getInError()) return;
  if (!its_Valid) {
    if (!its_DefinedtoKARV) return;
    // The lock is given up around each engine call in this function and taken again before the
    // marks are touched.
    guard.unlock();
    const KARV_RC tested = karvCall(TEST_TREE);
    guard.lock();
    if (tested == RC_NOGO) {
      // The engine cannot drop the tree yet: it is deactivated once, and deleted when its
      // top group is reported down (baseStateReported).
      if (its_DeactivatePending) return;
      its_DeactivatePending = true;
      guard.unlock();
      karvCall(DEACTIVATE_TREE);
      return;
    }
    guard.unlock();
    karvCall(DELETE_TREE);
    guard.lock();
    its_DefinedtoKARV = false;
    its_Changed = false;
    its_DeactivatePending = false;
    return;
  }
  if (its_DeactivatePending) {
    its_DeactivatePending = false;
    guard.unlock();
    karvCall(CANCEL_TREE, karvInt(DEACTIVATE_TREE));
    guard.lock();
  }
  if (!its_DefinedtoKARV) {
    if (its_DeleteMe) {
      guard.unlock();
      deleteMe(false);
      return;
    }
    if (!sKARVInitialized.load()) return;
    // The marks are set before the lock is released for the call, so a change marked while
    // DEFINE_TREE runs stays set and a later item sends it as CHANGE_TREE.
    its_DefinedtoKARV = true;
    its_Changed = false;
    its_Locked = false;
    its_DeactivatePending = false;
    guard.unlock();
    karvCall(DEFINE_TREE);
    return;
  }
  if (!its_Changed) return;
  its_Changed = false;
  guard.unlock();
  karvCall(CHANGE_TREE);
}

void Root::baseStateReported(wqt_opstate_t state) {
  const wqt_opstate_t down = opStateOf(state);
  if (down != WQT_OPSTATE_OFFLINE && down != WQT_OPSTATE_FAILED_OFFLINE) return;
  EngineQueue *queue = engineQueue();
  if (queue == nullptr || !queue->enabled()) return;
  {
    std::lock_guard<std::mutex> guard(its_Lock);
    if (!its_DeactivatePending) return;
    // Counted under the same lock that saw the pending deactivation; doKARVWork takes the count
    // back when the item has run.
    ++its_WorkCt;
  }
  traceInfo(1, "Root::baseStateReported the deactivated tree is down: it is processed again");
  queue->enqueue(new ResWork(this, DELETE_TREE), false);
}
