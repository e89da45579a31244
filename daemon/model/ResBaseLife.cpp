// Reference counting and destruction of model objects: an object marked for deletion is
// destroyed by whichever of the last decRef, inUse(false) or deleteSelf finds it unused,
// unreferenced and with no count left.
#include <mutex>

#include "daemon/model/EngineQueue.h"
#include "daemon/model/ResBase.h"
#include "daemon/support/OmbrelTrace.h"

bool ResBase::upRef(bool locked, bool force) {
  std::unique_lock<std::mutex> guard(its_Lock, std::defer_lock);
  if (!locked) guard.lock();
  if (force && its_DeleteMe) return false;
  its_RefCt.fetch_add(1);
  return true;
}

bool ResBase::holdForWalk() {
  // Without the object's lock: the caller holds the lock of a list that names the object,
  // and taking a second object's lock there would order two objects' locks both ways (a
  // node in an equivalency's members, the equivalency in the node's equivalencies). The
  // count itself decides: claimDestruction turns a count of 0 into GONE_COUNT in one step,
  // so either the walk's reference comes first and the object stays, or it sees the mark.
  unsigned count = its_RefCt.load();
  do {
    if (count == GONE_COUNT) return false;
  } while (!its_RefCt.compare_exchange_weak(count, count + 1));
  return true;
}

void ResBase::decRef(bool locked) {
  std::unique_lock<std::mutex> guard = locked ? std::unique_lock<std::mutex>(its_Lock, std::adopt_lock)
                                              : std::unique_lock<std::mutex>(its_Lock);
  adjustCount(its_RefCt, -1);
  bool last = its_DeleteMe && its_RefCt.load() == 0;
  if (!last) {
    if (locked) guard.release();  // the caller keeps its lock
    return;
  }
  bool go = claimDestruction();
  guard.unlock();  // the caller's lock ends here when it held it
  if (go) destroy(false);
}

void ResBase::deleteSelf() {
  bool go;
  {
    // The name is read under the lock: an event callback may be renaming the object.
    std::lock_guard<std::mutex> guard(its_Lock);
    traceInfo(1, "ResBase::deleteSelf %s", rsrcName != nullptr ? rsrcName : "");
    its_DeleteMe = true;
    go = claimDestruction();
  }
  if (go) destroy(false);
}

void ResBase::deleteMe(bool onKARVQ) {
  bool go;
  {
    std::lock_guard<std::mutex> guard(its_Lock);
    go = claimDestruction();
  }
  if (go) destroy(onKARVQ);
}

bool ResBase::claimDestruction() {
  if (!its_DeleteMe || its_Gone) return false;
  if (!readyForDeletion()) return false;
  if (its_Touched || !notReferenced(true)) return false;
  unsigned none = 0;
  if (!its_RefCt.compare_exchange_strong(none, GONE_COUNT)) return false;
  its_Gone = true;
  return true;
}

void ResBase::destroy(bool onKARVQ) {
  if (EngineQueue *queue = onKARVQ ? engineQueue() : nullptr) {
    queue->deleteMe(this);
    return;
  }
  unreg();
  delete this;
}

void ResBase::inUse(bool touch) {
  bool go = false;
  {
    std::lock_guard<std::mutex> guard(its_Lock);
    if (touch) {
      its_Touched = true;
      return;
    }
    if (!its_Touched) return;
    its_Touched = false;
    go = claimDestruction();
  }
  if (go) destroy(false);
}
