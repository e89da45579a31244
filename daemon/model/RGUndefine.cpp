// Undefining a group: the registry rows of the group and of everything in it go first,
// inside the open update (no model link changes); after the update succeeded the group is
// unlinked from the model and marked for deletion.
#include <algorithm>

#include "daemon/model/Equivalency.h"
#include "daemon/model/ManagedRelationship.h"
#include "daemon/model/ModelHost.h"
#include "daemon/model/ObjectDirectory.h"
#include "daemon/model/RG.h"
#include "daemon/model/Resource.h"
#include "daemon/model/Root.h"
#include "daemon/model/internal/ModelHelpers.h"
#include "daemon/support/OmbrelClassDefs.h"
#include "daemon/support/OmbrelTrace.h"

cu_error_t *RG::delfromReg(bool repl, bool wqt, del_t del, RelList *sRel, RelList *tRel) {
  traceInfo(1, "RG::delfromReg %s del %d", nameOf(this), del);
  bool allowed = false;
  cu_error_t *error = permission(host(), repl, wqt, "RG::delfromReg", allowed);
  if (!allowed) return error;
  if ((error = delRow(REG_RESOURCE_GROUP, getRsrcHndl(), wqt, "RG::delfromReg")) != nullptr) return error;
  const bool top = sRel == nullptr && tRel == nullptr;
  RelList ownSources, ownTargets;
  if (top) {
    sRel = &ownSources;
    tRel = &ownTargets;
  }
  if (Copy members{getPtr(MBRS, false, false)}) {
    for (ResBase *member : *members) {
      auto *resource = static_cast<Resource *>(member);
      if (RG *nested = resource->RsrcToRG())
        error = nested->delfromReg(repl, wqt, DEL_RG, sRel, tRel);
      else
        error = resource->delfromReg(repl, wqt, DEL_RG, sRel, tRel);
      if (error != nullptr) return error;
    }
  }
  if (Resource *standing = getRGToRsrc(false))
    if ((error = standing->delfromReg(repl, wqt, DEL_RG, sRel, tRel)) != nullptr) return error;
  if (!top) return nullptr;
  // Each outside relationship into the group rewrites its Target once; one whose source
  // goes too is deleted anyway.
  RelList rewrite;
  for (ManagedRelationship *relationship : *tRel) {
    if (std::find(rewrite.begin(), rewrite.end(), relationship) != rewrite.end()) continue;
    if (std::find(sRel->begin(), sRel->end(), relationship) != sRel->end()) continue;
    rewrite.push_back(relationship);
  }
  for (ManagedRelationship *relationship : rewrite) release(relationship->setAttrTgts(this, repl, wqt));
  return nullptr;
}

void RG::objUnDef(bool recursing) {
  traceInfo(1, "RG::objUnDef %s recursing %d", nameOf(this), recursing);
  // The group's count leaves its container first: what follows changes this group only.
  if (!recursing) moveCountsTo(nullptr);
  if (Resource *standing = its_RGToRsrc) {
    standing->objUnDef(true, DEL_RG);
    setRGToRsrc(nullptr);
    standing->setRsrcToRG(nullptr);
    standing->setRoot(nullptr);
    standing->deleteSelf();
  }
  if (Copy members{getPtr(MBRS, false, false)}) {
    for (ResBase *member : *members) {
      auto *resource = static_cast<Resource *>(member);
      if (RG *nested = resource->RsrcToRG())
        nested->objUnDef(true);
      else
        resource->objUnDef(true, DEL_RG);
    }
  }
  setPtr(MBRS, nullptr, false, false);
  if (Copy nodes{getPtr(ALLOWEDNODES, false, false)}) chgList(CHG_REMOVE, RG_ALLOWEDNODES, nodes.get(), false);
  setPtr(ALLOWEDNODES, nullptr, false, false);
  setExcludedList(nullptr);
  if (Equivalency *equivalency = pEquAN) equivalency->chgResinList(CHG_REMOVE, RG_ALLOWEDNODES, this, false);
  setEquAN(nullptr);
  RGAllowedNode = nullptr;
  treeChanged();
  if (Root *root = its_pRoot; root != nullptr && root->getBase() == this) {
    setRoot(nullptr);
    host().directory().removeThis(LISTROOT, root);
    root->setValid(false, false);
    root->deleteSelf();
  }
  host().directory().removeThis(LISTRG, this);
  deleteSelf();
}
