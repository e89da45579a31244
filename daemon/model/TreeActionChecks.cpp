// The checks of an engine order that a resource's group and the group's tree make: each
// reads its own marks under its own lock, and the group hands on to its tree with no lock
// held.
#include "daemon/model/RG.h"
#include "daemon/model/Root.h"

bool RG::isActionValid(Action *action) {
  bool untouched, gone;
  Root *root;
  bool rootHeld = false;
  {
    std::lock_guard<std::mutex> guard(its_Lock);
    untouched = !isTouched();
    gone = its_DeleteMe;
    root = its_pRoot;
    if (root != nullptr) rootHeld = root->holdForWalk();
  }
  if (untouched || gone || !rootHeld) {
    if (rootHeld) root->decRef(false);
    // A group that lost its tree is refused as the tree would be.
    const Action_RC code = untouched ? RG_UNTOUCHED_RC : gone ? RG_GONE_RC : root == nullptr ? TREE_UNTOUCHED_RC
                                                                                              : TREE_GONE_RC;
    return refuseAction(action, code);
  }
  const bool valid = root->isActionValid(action);
  root->decRef(false);
  return valid;
}

bool Root::isActionValid(Action *action) {
  bool defined, gone, deactivating;
  {
    std::lock_guard<std::mutex> guard(its_Lock);
    defined = its_DefinedtoKARV;
    gone = its_DeleteMe;
    deactivating = !isValid() || its_DeactivatePending;
  }
  if (!defined) return refuseAction(action, TREE_UNTOUCHED_RC);
  if (gone) return refuseAction(action, TREE_GONE_RC);
  if (deactivating) return refuseAction(action, DEACTIVATING_TREE_RC);
  return true;
}
