// The tree protocol of a model change: the trees that the change touches are locked in the
// engine first and told what became of them afterwards.
#include <mutex>
#include <vector>

#include "daemon/engineq/KARVQ.h"
#include "daemon/model/Root.h"
#include "daemon/model/TreeLock.h"

namespace {

Root *asRoot(ResBase *object) { return static_cast<Root *>(object); }

}  // namespace

bool KARVQ::LockTrees(ResList &trees) {
  if (trees.empty()) return true;
  bool engineOn = enabled();
  ResList toLock;
  for (ResBase *entry : trees) {
    Root *root = asRoot(entry);
    if (root->shouldLock(engineOn)) {
      root->upRef(false, false);
      toLock.push_back(root);
    }
  }
  if (!engineOn || toLock.empty()) return true;
  KarvArgs args;
  args.a = karvPtr(&toLock);
  if (invokeKARV(LOCK_TREES, true, args) == RC_OK) {
    for (ResBase *entry : trees) {
      Root *root = asRoot(entry);
      if (!root->isLock()) {
        root->mustLock();
        root->upRef(false, false);
      }
    }
    return true;
  }
  // Refused: what was locked is unlocked, and the list references go back with the list.
  for (ResBase *entry : trees) {
    Root *root = asRoot(entry);
    if (root->isLock()) {
      root->unLock();
      root->decRef(false);
    }
  }
  std::vector<ResBase *> listed;
  {
    Zel_Lock guard(theTreeLock());
    listed.assign(trees.begin(), trees.end());
    trees.clear();
  }
  for (ResBase *root : listed) root->decRef(false);
  return false;
}

void KARVQ::informKARV(ResList &trees, bool changed) {
  // One notification at a time. The engine queue thread never takes this lock, and the
  // tree lock is held only to take entries off the list, never across engine calls or waits.
  dorv_base::MutexLock serial(notifyLock_);
  for (;;) {
    Root *root;
    {
      Zel_Lock guard(theTreeLock());
      if (trees.empty()) break;
      root = asRoot(trees.front());
      trees.pop_front();
    }
    if (changed) root->setChanged();
    if (!enabled()) {
      if (root->isLock()) {
        root->unLock();
        root->decRef(false);
      }
    } else {
      root->informKARV(*this);
    }
    root->decRef(false);
  }
}
