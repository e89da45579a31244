/*
 * Builds and trims lists of trees, in which each entry owns one reference on its root. Appending
 * takes that reference, and dropping a duplicate gives it back. The lists are changed under one
 * shared lock, while references are counted outside it.
 */
#include "daemon/model/TreeLock.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "daemon/model/ResBase.h"
#include "daemon/model/Root.h"

Zel_Mutex *treeLock = nullptr;

Zel_Mutex &theTreeLock() {
  static Zel_Mutex beforeCentralObject;
  return treeLock != nullptr ? *treeLock : beforeCentralObject;
}

void appendTree(ResList &trees, Root *root) {
  root->upRef(false, false);
  Zel_Lock guard(theTreeLock());
  trees.push_back(root);
}

void dedupeTrees(ResList &trees) {
  std::vector<ResBase *> removed;
  {
    Zel_Lock guard(theTreeLock());
    for (auto it = trees.begin(); it != trees.end();) {
      auto next = std::next(it);
      // The iterator stays put after an erase, so a run of equal entries shrinks to one: A, A, A,
      // B, A becomes A, B, A.
      if (next != trees.end() && *next == *it) {
        removed.push_back(*next);
        trees.erase(next);
      } else {
        it = next;
      }
    }
  }
  for (ResBase *root : removed) root->decRef(false);
}

void mergeTrees(ResList &into, ResList &from) {
  std::vector<ResBase *> removed;
  {
    Zel_Lock guard(theTreeLock());
    // A root moved over keeps the reference it had in the source list, so no count changes for it.
    for (ResBase *root : from) {
      if (std::find(into.begin(), into.end(), root) != into.end())
        removed.push_back(root);
      else
        into.push_back(root);
    }
    from.clear();
  }
  for (ResBase *root : removed) root->decRef(false);
}

void visitTrees(ResList &trees, ResBase *holder, int type, ResBase *origin, ResBase *skip) {
  std::unique_ptr<ResList> copy(holder->getPtr(static_cast<ObjChg_t>(type), false, false));
  if (copy == nullptr) return;
  for (ResBase *object : *copy)
    if (object != skip) object->getTrees(trees, origin);
}
