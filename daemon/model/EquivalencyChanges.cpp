// An equivalency's definition changed: its static members or its select string replaced,
// the other attributes stored; and its undefine, registry rows first, model links after.
#include <memory>

#include "daemon/model/ClassInfo.h"
#include "daemon/model/Equivalency.h"
#include "daemon/model/ManagedRelationship.h"
#include "daemon/model/ModelHost.h"
#include "daemon/model/ObjectDirectory.h"
#include "daemon/model/RG.h"
#include "daemon/model/Resource.h"
#include "daemon/model/RetiredResources.h"
#include "daemon/model/internal/ModelHelpers.h"
#include "daemon/support/OmbrelClassDefs.h"
#include "daemon/support/OmbrelTrace.h"

// The id is stored in any case, the name only when the directory knows the class; for an unknown
// id the former name stays.
void Equivalency::takeMemberClass(wqt_resource_class_id_t classId) {
  setClassId(classId);
  if (ClassInfo *info = host().directory().getClsInfo(classId)) setMbrClass(info->getClsName());
}

// Unlinks both directions. The walk goes over a copy because each pass takes an entry out of the
// INVALID_RES list itself.
void Equivalency::clearInvalidMembers() {
  Copy invalid(copyOf(INVALID_RES));
  if (invalid == nullptr) return;
  for (ResBase *member : *invalid) {
    member->chgResinList(CHG_DELETE, EQUIV_INVALID_RES, this, false);
    chgResinList(CHG_DELETE, INVALID_RES, member, false);
  }
}

void Equivalency::updMbrs(ResList *members, wqt_resource_class_id_t classId) {
  takeMemberClass(classId);
  if (isSelect()) {
    // The selection's registrations end with its string: they would still change the members.
    setSelectStr(nullptr);
    unreg();
    clearInvalidMembers();
  }
  // Nothing to take out and nothing to put in, so neither groups nor relationship trees are told
  // of a change.
  if ((members == nullptr || members->empty()) && !hasPtr(MBRS)) return;
  Copy former(ResBase::getPtr(MBRS, false, false));
  // Old reverse links go before the new ones are made, so that a member in both lists ends up
  // linked. From {A, B} to {B, C}, B loses its EQUIVS link here and gets it back below, while A
  // stays without one.
  if (former != nullptr) chgList(CHG_DELETE, EQUIVS, former.get(), false);
  clearInvalidMembers();
  ResList *replacement = plainCopy(members);
  if (replacement != nullptr) chgList(CHG_ADD, EQUIVS, replacement, false);
  markRelationshipTrees();
  setPtr(MBRS, replacement, false, false);
  updMbrCnt();
  reportMembers();
  Copy groups(copyOf(RG_ALLOWEDNODES));
  tellGroups(groups.get());
  // Comes last, when the new list and its links stand: a former member that the new list names
  // again has its link back before the test.
  if (former != nullptr)
    for (ResBase *member : *former)
      if (member->getKind() == RESOURCE && member->notReferenced(false)) retiredResources().delRes(member, false);
}

// Emptying the members through updMbrs also ends an earlier selection, so the old and the new one
// do not both feed the list.
void Equivalency::updSelStr(const char *selectString, wqt_resource_class_id_t classId) {
  updMbrs(nullptr, classId);
  takeMemberClass(classId);
  // Null and an empty string both mean no selection: the stored string is cleared and nothing is
  // registered.
  const bool selects = selectString != nullptr && *selectString != '\0';
  setSelectStr(selects ? selectString : nullptr);
  if (selects) host().regRsrcListBySlct(selectString, getMbrClass().c_str(), this, false);
  markRelationshipTrees();
}

// A null pointer leaves its attribute as it is, whereas policy and minimum are plain values
// compared with the stored ones. memberHandles only tells that members were given; the list itself
// comes in newMembers. A new name alone does not make the result true.
bool Equivalency::changeEqObj(const char *name, const char *memberClass, const zv_array_t *memberHandles,
                              const char *selectString, EquSelPolicy policy, uint32_t minimum,
                              const zv_array_t *subscriptions, ResList *newMembers) {
  traceInfo(1, "Equivalency::changeEqObj Equivalency %s modified, changes are:", nameOf(this));
  bool changed = false;
  if (memberHandles != nullptr) {
    updMbrs(newMembers, EquClassId);
    changed = true;
  }
  if (name != nullptr) setName(name);
  // The class changes before the select string is handled, because updSelStr works with
  // EquClassId.
  if (memberClass != nullptr) {
    setMbrClass(memberClass);
    if (ClassInfo *info = host().directory().findClassByName(memberClass)) setClassId(info->getClassId());
    changed = true;
  }
  if (policy != EquPolicy) {
    modifyPolicy(policy);
    changed = true;
  }
  if (selectString != nullptr) {
    updSelStr(selectString, EquClassId);
    if (getMemberCnt() != 0) changed = true;
  }
  if (minimum != EquMinimum) {
    setMinimum(minimum);
    changed = true;
  }
  if (subscriptions != nullptr) {
    setSubscription(subscriptions);
    changed = true;
  }
  // Leaving the error state gives back one invalid count; the flag keeps a later change from
  // giving it back again.
  if (getInError()) {
    setInError(false);
    decInvalidCnt(1, false);
  }
  traceInfo(1, "name= %s, class=%s, policy=%d, members count=%u, selectstring=%s", nameOf(this),
            getMbrClass().c_str(), EquPolicy, getMemberCnt(), getSelectStr().c_str());
  return changed;
}

cu_error_t *Equivalency::delfromReg(bool repl, bool wqt) {
  if (isTOLVAObj()) return nullptr;
  bool allowed = false;
  cu_error_t *error = permission(host(), repl, wqt, "Equivalency::delfromReg", allowed);
  if (!allowed) return error;
  // An error on the equivalency's own row ends the call before any relationship or group is
  // written.
  if ((error = delRow(REG_EQUIVALENCY, getRsrcHndl(), wqt, "Equivalency::delfromReg")) != nullptr) return error;
  if (Copy relationships{copyOf(TGTS_OF)}) {
    for (ResBase *object : *relationships) {
      auto *relationship = static_cast<ManagedRelationship *>(object);
      ResList remaining;
      // Reads the base list, since the relationship's own getPtr drops resources without info and
      // they would be lost from the written targets. With {this, R}, {R} is written.
      if (Copy targets{relationship->ResBase::getPtr(MBRS, false, false)})
        for (ResBase *target : *targets)
          if (target != this) remaining.push_back(target);
      if ((error = relationship->setAttrTgts(&remaining, repl, wqt)) != nullptr) return error;
    }
  }
  // What altNodeAttr returns goes to release, not to the caller, so a group's error does not stop
  // the undefine.
  if (Copy groups{copyOf(RG_ALLOWEDNODES)})
    for (ResBase *group : *groups) release(static_cast<RG *>(group)->altNodeAttr(repl, wqt));
  return nullptr;
}

// Leaves the default equivalency alone. For others, members, groups and relationships drop their
// pointers first and the directory entry goes next; deleteSelf comes last because nothing may use
// the object after it.
void Equivalency::objUnDef(bool) {
  if (this == host().getDefaultEqu()) return;
  traceInfo(1, "Equivalency::objUnDef %s", nameOf(this));
  setSelectStr(nullptr);
  if (Copy members{ResBase::getPtr(MBRS, false, false)}) {
    for (ResBase *member : *members) {
      member->chgResinList(CHG_DELETE, EQUIVS, this, false);
      chgResinList(CHG_DELETE, MBRS, member, false);
    }
  }
  clearInvalidMembers();
  if (Copy groups{copyOf(RG_ALLOWEDNODES)}) {
    for (ResBase *object : *groups) {
      auto *group = static_cast<RG *>(object);
      group->setAllowedNode(nullptr, false);
      group->setEquAN(nullptr);
    }
  }
  setPtr(RG_ALLOWEDNODES, nullptr, false, false);
  if (Copy relationships{copyOf(TGTS_OF)}) {
    for (ResBase *relationship : *relationships) {
      relationship->chgResinList(CHG_DELETE, MBRS, this, false);
      if (Resource *source = static_cast<ManagedRelationship *>(relationship)->getSource())
        source->changeTarget(static_cast<ManagedRelationship *>(relationship), this, false);
    }
  }
  setPtr(TGTS_OF, nullptr, false, false);
  host().directory().removeThis(LISTEQU, this);
  deleteSelf();
}
