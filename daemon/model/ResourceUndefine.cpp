// Undefining a managed resource: its row, the rows of the relationships whose source it is
// and the Target of those that target it, inside the open update; after the update
// succeeded the resource is unlinked from the model.
#include "daemon/model/ClassInfo.h"
#include "daemon/model/Equivalency.h"
#include "daemon/model/ManagedRelationship.h"
#include "daemon/model/ModelHost.h"
#include "daemon/model/ModelRcp.h"
#include "daemon/model/ObjectDirectory.h"
#include "daemon/model/Resource.h"
#include "daemon/model/RetiredResources.h"
#include "daemon/model/Root.h"
#include "daemon/model/internal/ModelHelpers.h"
#include "daemon/support/OmbrelClassDefs.h"
#include "daemon/support/OmbrelTrace.h"

cu_error_t *Resource::delfromReg(bool repl, bool wqt, del_t del, RelList *sRel, RelList *tRel) {
  traceInfo(1, "Resource::delfromReg %s del %d", nameOf(this), del);
  bool allowed = false;
  cu_error_t *error = permission(host(), repl, wqt, "Resource::delfromReg", allowed);
  // A refusal is the whole answer: nothing of this undefine is written.
  if (!allowed) return error;
  if (!isTOLVAObj() && (error = delRow(REG_MANAGED_RESOURCE, &MgdResHndl, wqt, "Resource::delfromReg")) != nullptr)
    return error;
  if (Copy sources{getPtr(SRC_OF, false, false)}) {
    for (ResBase *object : *sources) {
      auto *relationship = static_cast<ManagedRelationship *>(object);
      if (sRel != nullptr) sRel->push_back(relationship);
      if ((error = relationship->delfromReg(repl, wqt)) != nullptr) return error;
    }
  }
  if (del == DEL_NODE) return nullptr;  // the node's change rewrites the targeting relationships
  Copy targeting(getPtr(TGTS_OF, false, false));
  if (targeting == nullptr) return nullptr;
  for (ResBase *object : *targeting) {
    auto *relationship = static_cast<ManagedRelationship *>(object);
    if (del == DEL_RG) {
      if (tRel != nullptr) tRel->push_back(relationship);
      continue;
    }
    ResList remaining;
    if (Copy targets{relationship->ResBase::getPtr(MBRS, false, false)})
      for (ResBase *target : *targets)
        if (target != this) remaining.push_back(target);
    if ((error = relationship->setAttrTgts(&remaining, repl, wqt)) != nullptr) return error;
  }
  return nullptr;
}

void Resource::objUnDef(bool, del_t del) {
  traceInfo(1, "Resource::objUnDef %s del %d", nameOf(this), del);
  const bool own = isTOLVAObj();
  RG *group = its_pRG;
  if (!own && group != nullptr && group != its_RsrcToRG) {
    group->chgResinList(CHG_REMOVE, MBRS, this, false);
    treeChanged();
  }
  if (Copy sources{getPtr(SRC_OF, false, false)})
    for (ResBase *relationship : *sources) relationship->objUnDef(false);
  setPtr(SRC_OF, nullptr, false, false);
  if (Copy targeting{getPtr(TGTS_OF, false, false)}) {
    chgList(CHG_REMOVE, MBRS, targeting.get(), false);
    for (ResBase *object : *targeting) {
      auto *relationship = static_cast<ManagedRelationship *>(object);
      if (Resource *source = relationship->getSource()) source->changeTarget(relationship, this, false);
    }
  }
  setPtr(TGTS_OF, nullptr, false, false);

  // Equivalencies for which the resource was an invalid member may take it now.
  if (Copy equivalencies{getPtr(EQUIV_INVALID_RES, false, false)}) {
    ObjectDirectory &directory = host().directory();
    for (ResBase *object : *equivalencies) {
      auto *equivalency = static_cast<Equivalency *>(object);
      ClassInfo *memberClass = directory.findClassByName(equivalency->getMbrClass().c_str());
      if (memberClass == nullptr || cu_get_resource_class_id_1(getRsrcHndl()) != memberClass->getClassId()) continue;
      traceInfo(1, "Resource, previously invalid for Equivalency %s is now valid", nameOf(equivalency));
      equivalency->chgResinList(CHG_DELETE, INVALID_RES, this, false);
      chgResinList(CHG_DELETE, EQUIV_INVALID_RES, equivalency, false);
      if (equivalency->chgResinList(CHG_ADD, MBRS, this, false)) chgResinList(CHG_ADD, EQUIVS, equivalency, false);
      if (Copy groups{equivalency->getPtr(RG_ALLOWEDNODES, false, false)})
        for (ResBase *user : *groups) static_cast<RG *>(user)->setAllowedNode(equivalency, true);
      if (Copy relationships{equivalency->getPtr(TGTS_OF, false, false)})
        for (ResBase *relationship : *relationships) static_cast<ManagedRelationship *>(relationship)->sourceTreeChanged();
    }
  }

  if (!own) {
    setMgdRes(false);
    if (pRcp != nullptr) pRcp->setpRsrc(nullptr);
    pRcp = nullptr;
    if (getInError()) {
      setInError(false);
      decInvalidCnt(1, false);
    }
    if (RG *nested = its_RsrcToRG) {
      // The group loses the resource in its parent: it becomes the top of a tree of its
      // own, and keeps the resource as its own again (switchTree). A group that goes too
      // lets it go.
      setRG(nullptr);
      setRoot(nullptr);
      host().directory().removeThis(LISTMGDRSRC, this);
      if (del == DEL_RG)
        setRsrcToRG(nullptr);
      else
        nested->switchTree(nullptr, false);
      return;
    }
    setRG(nullptr);
    setRoot(nullptr);
  }
  if (notReferenced(false)) retiredResources().delRes(this, false);
}
