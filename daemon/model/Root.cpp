/*
 * Keeps what the daemon knows of one resource tree towards the engine and turns it into engine
 * calls. Validity follows its_InvalidCt, in which a base group without members counts as one.
 * informKARV asks toReport which step is due, then either defines the tree directly or unlocks it
 * and queues a change or deletion. The flags are shared under its_Lock, which is released before
 * the engine is called or a reference given back.
 */
#include "daemon/model/Root.h"

#include <cstdlib>
#include <cstring>

#include "daemon/model/EngineQueue.h"
#include "daemon/model/ModelLock.h"
#include "daemon/model/ResWork.h"
#include "daemon/model/TreeLock.h"
#include "daemon/support/OmbrelTrace.h"

namespace {

const char *baseName(const ResBase *base) {
  return base == nullptr ? "EMPTY TREE" : (base->rsrcName != nullptr ? base->rsrcName : "");
}

}  // namespace

Root::Root(ModelHost *host, ResBase *baseGroup) : ResBase(host), pBaseRG(baseGroup) {
  setKind(ROOT);
  its_InvalidCt = 1;  // the base group has no member yet
}

Root::~Root() = default;

void Root::setBase(ResBase *baseGroup) {
  std::lock_guard<std::mutex> guard(its_Lock);
  pBaseRG = baseGroup;
}

void Root::deleteSelf() {
  traceInfo(1, "Root::deleteSelf %s", baseName(pBaseRG));
  ResBase::deleteSelf();
}

// A tree the engine still has defined must stay. Forgetting the base group also makes
// notReferenced answer true from here on.
bool Root::readyForDeletion() {
  if (its_DefinedtoKARV) return false;
  pBaseRG = nullptr;
  return true;
}

// The base group's own pointer decides: once it names another root, or there is no base group,
// nothing holds this one.
bool Root::notReferenced(bool locked) {
  std::unique_lock<std::mutex> guard(its_Lock, std::defer_lock);
  if (!locked) guard.lock();
  if (pBaseRG == nullptr) return true;
  return pBaseRG->getRoot() != this;
}

void Root::getTrees(ResList &trees, ResBase *pRes) {
  if (pRes != this) appendTree(trees, this);
}

// The string comes from strdup, so the caller has to free it.
char *Root::getClassName() { return strdup("Root"); }

// The tree is valid only at a count of 0. The trace marks the crossing alone: going from 0 to 1 is
// traced, from 1 to 2 is not.
void Root::incInvalidCnt(int count, bool locked) {
  ModelLock guard(its_Lock, locked);
  const int32_t before = its_InvalidCt;
  adjustCount(its_InvalidCt, count);
  its_Valid = its_InvalidCt <= 0;
  if (before <= 0 && its_InvalidCt > 0) traceInfo(1, "Root::incInvalidCnt tree %s becomes invalid", baseName(pBaseRG));
}

void Root::decInvalidCnt(int count, bool locked) {
  ModelLock guard(its_Lock, locked);
  adjustCount(its_InvalidCt, -count);
  its_Valid = its_InvalidCt <= 0;
  if (its_InvalidCt == 0) traceInfo(1, "Root::decInvalidCnt tree %s becomes valid", baseName(pBaseRG));
}

// its_MbrCnt is a flag here and not a tally. From 0, a count of 3 sets it to 1 just as a count of
// 1 does, and takes the constructor's one out of the invalid count. Later calls change nothing
// until decMembCnt sets it back to 0.
void Root::incMembCnt(int count, bool locked) {
  ModelLock guard(its_Lock, locked);
  if (its_MbrCnt.load() != 0 || count <= 0) return;
  its_MbrCnt = 1;
  decInvalidCnt(1, true);
}

void Root::decMembCnt(int count, bool locked) {
  ModelLock guard(its_Lock, locked);
  if (its_MbrCnt.load() == 0 || count <= 0) return;
  its_MbrCnt = 0;
  incInvalidCnt(1, true);
}

// With the engine disabled the answer is true even for a tree it never had defined, and
// its_Disabled stays set until toReport or unLock clears it.
bool Root::shouldLock(bool engineEnabled) {
  std::lock_guard<std::mutex> guard(its_Lock);
  if (!engineEnabled) its_Disabled = true;
  if (!its_DefinedtoKARV && !its_Disabled) return false;
  its_Locked = true;
  return true;
}

void Root::mustLock() {
  std::lock_guard<std::mutex> guard(its_Lock);
  its_Locked = true;
}

void Root::unLock() {
  std::lock_guard<std::mutex> guard(its_Lock);
  its_Locked = false;
  its_Disabled = false;
}

bool Root::isLock() {
  std::lock_guard<std::mutex> guard(its_Lock);
  return its_Locked;
}

void Root::setChanged() {
  std::lock_guard<std::mutex> guard(its_Lock);
  its_Changed = true;
}

bool Root::isDefinedToKARV() {
  std::lock_guard<std::mutex> guard(its_Lock);
  return its_DefinedtoKARV;
}

void Root::setDefinedToKARV(bool defined) {
  std::lock_guard<std::mutex> guard(its_Lock);
  its_DefinedtoKARV = defined;
}

bool Root::isChanged() {
  std::lock_guard<std::mutex> guard(its_Lock);
  return its_Changed;
}

bool Root::isDisabled() {
  std::lock_guard<std::mutex> guard(its_Lock);
  return its_Disabled;
}

// Returns the old value so that, of several callers, only the one that really cleared the flag
// gives back the reference that goes with it.
bool Root::clearLock() {
  std::lock_guard<std::mutex> guard(its_Lock);
  bool was = its_Locked;
  its_Locked = false;
  return was;
}

// More than a query: it also ends the lock of a tree locked while the engine was disabled, so an
// unlockTree that follows finds nothing to do. A defined tree gives DELETE when invalid, even if
// it also changed, and CHANGE when valid and changed; an undefined one gives DEFINE when valid and
// not marked for deletion.
uint8_t Root::toReport() {
  bool releaseLock = false;
  uint8_t result;
  {
    std::lock_guard<std::mutex> guard(its_Lock);
    if (its_Disabled) {
      its_Disabled = false;
      releaseLock = its_Locked;
      its_Locked = false;
    }
    if (its_DefinedtoKARV)
      result = !its_Valid ? DELETE : (its_Changed ? CHANGE : NOTHING);
    else
      result = (its_Valid && !its_DeleteMe) ? DEFINE : NOTHING;
  }
  if (releaseLock) decRef(false);
  return result;
}

// The engine is asked only about a tree it has defined. If it refuses, the flag and the reference
// both stay, so a later call can try again.
void Root::unlockTree(EngineQueue &queue) {
  bool defined, locked;
  {
    std::lock_guard<std::mutex> guard(its_Lock);
    defined = its_DefinedtoKARV;
    locked = its_Locked;
  }
  if (!locked) return;
  if (defined) {
    KarvArgs args;
    args.a = karvPtr(this);
    if (queue.invokeKARV(UNLOCK_TREE, true, args) != RC_OK) return;  // the engine keeps the tree locked
  }
  // its_Lock was free during the engine call, so the flag read earlier may be out of date;
  // clearLock tests and clears it in one step.
  if (clearLock()) decRef(false);
}

void Root::queueTreeWork(EngineQueue &queue, int reason) {
  if (queue.enabled()) {
    std::lock_guard<std::mutex> guard(its_Lock);
    // Counted before the item is queued, so the queue thread cannot finish work that is not yet in
    // the count.
    ++its_WorkCt;
  }
  queue.enqueue(new ResWork(this, reason), false);
}

void Root::informKARV(EngineQueue &queue) {
  traceInfo(1, "Root::informKARV %s", baseName(pBaseRG));
  if (!queue.enabled()) return;
  switch (toReport()) {
    case DEFINE: {
      bool released = false;
      {
        std::lock_guard<std::mutex> guard(its_Lock);
        // toReport has let go of the lock since it answered, so the flag is tested again before it
        // is set. No UNLOCK_TREE is sent on this path, because the engine did not have the tree
        // defined; only the daemon's own flag and reference go.
        if (!its_DefinedtoKARV) {
          its_DefinedtoKARV = true;
          its_Changed = false;
          released = its_Locked;
          its_Locked = false;
          its_DeactivatePending = false;
        }
      }
      if (released) decRef(false);
      queue.waitForLogicDeck();
      KarvArgs args;
      args.a = karvPtr(this);
      queue.invokeKARV(DEFINE_TREE, true, args);
      break;
    }
    case CHANGE:
      // The lock is given up before the work is queued, here and for DELETE.
      unlockTree(queue);
      queueTreeWork(queue, CHANGE_TREE);
      break;
    case DELETE:
      unlockTree(queue);
      queueTreeWork(queue, DELETE_TREE);
      break;
    default:
      // Nothing is due for the engine, but a lock taken for the update still has to be released.
      unlockTree(queue);
      break;
  }
}
